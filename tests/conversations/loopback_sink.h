// A listener on 127.0.0.1 that stands in for an online peer: it collects the
// header line of every connection made to it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

class LoopbackSink {
  public:
    LoopbackSink() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackSink() { ::close(fd_); }
    int port() const { return port_; }

    // Header lines of the connections that arrive within `wait`, up to `max`.
    std::vector<std::string> headers(size_t max, std::chrono::milliseconds wait) {
        std::vector<std::string> out;
        const auto end = std::chrono::steady_clock::now() + wait;
        while (out.size() < max) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            end - std::chrono::steady_clock::now())
                                            .count());
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, left) != 1) break;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string line;
            char ch;
            while (::read(c, &ch, 1) == 1 && ch != '\n') line += ch;
            ::close(c);
            out.push_back(line);
        }
        return out;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};
