// A listener on loopback that stands in for peers in tests and benchmarks:
// its thread hands every connection it accepts to `serve`, until destroyed.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/socket.h"

class LoopbackAcceptor {
  public:
    // `serve` runs on the acceptor's thread and owns the connection; one that
    // waits should give up once stopping() is true.
    explicit LoopbackAcceptor(std::function<void(int conn)> serve) : serve_(std::move(serve)) {
        fd_ = listenTcp(0);
        port_ = boundPort(fd_);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 20) != 1) continue;
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c >= 0) serve_(c);
            }
        });
    }
    ~LoopbackAcceptor() {
        stop_ = true;
        thread_.join();
        closeSock(fd_);
    }
    LoopbackAcceptor(const LoopbackAcceptor&) = delete;
    LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

    int port() const { return port_; }
    bool stopping() const { return stop_; }

  private:
    std::function<void(int)> serve_;
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
