// A TCP listener on a loopback port of its own that keeps every header line
// sent to it, for checking what call signals went out.
#pragma once

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "platform/socket.h"

class SignalCatcher {
  public:
    SignalCatcher() {
        sock_ = listenTcp(0);
        port_ = boundPort(sock_);
        thread_ = std::thread([this] { run(); });
    }
    ~SignalCatcher() {
        stop_ = true;
        // Shutting the listener down ends a blocked accept on Linux, also
        // when the wake-up connection cannot be made.
        ::shutdown(sock_, SHUT_RDWR);
        if (int s = connectTo("127.0.0.1", port_); s != kInvalidSock) closeSock(s);
        thread_.join();
        closeSock(sock_);
    }
    int port() const { return port_; }
    // Waits until `n` lines have come (or 5 s passed); all lines so far.
    std::vector<JsonMap> waitFor(size_t n) {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, std::chrono::seconds(5), [&] { return lines_.size() >= n; });
        return lines_;
    }
    std::vector<JsonMap> lines() {
        std::lock_guard lock(mu_);
        return lines_;
    }

  private:
    void run() {
        while (!stop_) {
            int c = ::accept(sock_, nullptr, nullptr);
            if (c < 0 || stop_) {
                if (c >= 0) closeSock(c);
                continue;
            }
            SockReader r(c);
            std::string line;
            if (r.readLine(line)) {
                std::lock_guard lock(mu_);
                lines_.push_back(parseJson(line));
                cv_.notify_all();
            }
            closeSock(c);
        }
    }
    int sock_ = kInvalidSock, port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<JsonMap> lines_;
};
