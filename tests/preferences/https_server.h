// A small HTTPS server on 127.0.0.1 for tests: its own CA and certificate
// are made with the openssl tool in a temporary folder, and each path answers
// with a fixed response. Requests are served one at a time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// Tests fill this by position, as in {200, "", "", 50}, so a new field belongs at the end. With a
// positive trickleMs the status, body and location are not used.
struct CannedResponse {
    int status = 200;
    std::string body;
    std::string location;  // a redirect's target
    // When set, the body goes out one byte per this many milliseconds, for
    // ever: a server that is never silent and never done.
    int trickleMs = 0;
};

// Makes a CA and a server certificate signed by it. The files live as long as the object, which
// must therefore outlast every client that is given caFile().
class TestCa {
  public:
    TestCa() {
        // mkdtemp replaces the X characters in place, so it needs a writable string. If it fails,
        // dir_ stays empty and ok() is false.
        std::string tmpl = (std::filesystem::temp_directory_path() / "parlora-ca-XXXXXX").string();
        dir_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
        const std::string d = dir_;
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string quiet = " >/dev/null 2>&1";
        // The chain stops at the first failing command, and each step uses files of the earlier
        // ones: the last signs server.csr with the CA key and takes the address from ext. The
        // check for an empty folder comes first, or the paths would start at the root.
        ok_ = !d.empty() &&
              run("openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d +
                  "/ca.pem -days 2 -subj /CN=ParloraTestCA" +
                  " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign" +
                  quiet) &&
              run("openssl req" + ec + " -keyout " + d + "/server.key -out " + d +
                  "/server.csr -subj /CN=127.0.0.1" + quiet) &&
              run("printf 'subjectAltName=IP:127.0.0.1\\n' > " + d + "/ext") &&
              run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
                  "/ca.key -CAcreateserial -out " + d + "/server.pem -days 2 -extfile " + d +
                  "/ext" + quiet);
    }
    ~TestCa() {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code e;
        std::filesystem::remove_all(dir_, e);
    }
    bool ok() const { return ok_; }
    std::string caFile() const { return dir_ + "/ca.pem"; }
    std::string certFile() const { return dir_ + "/server.pem"; }
    std::string keyFile() const { return dir_ + "/server.key"; }

  private:
    static bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }
    std::string dir_;
    bool ok_ = false;
};

// A listening socket on 127.0.0.1 with a free port; 0 on failure.
inline int listenLoopback(uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at zero, which lets the kernel choose a free one; getsockname then tells
    // which it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// One thread polls, shakes hands and answers. The context, listener and port are set before it
// starts and stay unchanged until it has been joined, so only routes_ and last_ need the mutex.
class HttpsServer {
  public:
    explicit HttpsServer(const TestCa& ca) {
        ::signal(SIGPIPE, SIG_IGN);  // a client that stops reading closes on us
        ctx_ = SSL_CTX_new(TLS_server_method());
        // Leaving early keeps listener_ at -1, so ok() is false and there is no thread to join.
        if (!ctx_ || SSL_CTX_use_certificate_file(ctx_, ca.certFile().c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, ca.keyFile().c_str(), SSL_FILETYPE_PEM) != 1)
            return;
        listener_ = listenLoopback(port_);
        if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
    }
    ~HttpsServer() {
        // The thread uses both the listener and the context, so it is stopped and joined before
        // they are released.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
        SSL_CTX_free(ctx_);
    }
    bool ok() const { return listener_ >= 0; }
    std::string url(const std::string& path = "/") const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }
    uint16_t port() const { return port_; }
    void route(const std::string& path, CannedResponse r) {
        std::lock_guard lock(mu_);
        routes_[path] = std::move(r);
    }
    // The head of the last request (request line and headers).
    std::string lastRequest() const {
        std::lock_guard lock(mu_);
        return last_;
    }

  private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // The 50 ms limit is how often an idle server looks at stop_.
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // A client that connects and then says nothing would otherwise hold the only thread,
            // and with it the destructor's join.
            timeval tv{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) answer(ssl);
            SSL_shutdown(ssl);
            SSL_free(ssl);
            ::close(fd);
        }
    }
    void answer(SSL* ssl) {
        std::string head;
        char buf[1024];
        // Reads up to the blank line that ends the headers, giving up the search once 64 KiB have
        // come in.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) return;
            head.append(buf, n);
        }
        // The path lies between the first two spaces: in "GET /a HTTP/1.1" they are at 3 and 6, so
        // two characters are taken from position 4.
        const size_t sp = head.find(' ');
        const std::string path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
        CannedResponse r{404, "not here", ""};
        {
            // The response is copied under the lock and written after it is released, so a slow
            // client does not block route() or lastRequest().
            std::lock_guard lock(mu_);
            last_ = head;
            if (auto it = routes_.find(path); it != routes_.end()) r = it->second;
        }
        if (r.trickleMs > 0) return trickle(ssl, r.trickleMs);
        std::string out = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Length: " +
                          std::to_string(r.body.size()) + "\r\nConnection: close\r\n";
        if (!r.location.empty()) out += "Location: " + r.location + "\r\n";
        out += "\r\n" + r.body;
        // The client may stop reading early (the size limit); a failed write just ends.
        for (size_t at = 0; at < out.size();) {
            int n = SSL_write(ssl, out.data() + at, static_cast<int>(std::min<size_t>(out.size() - at, 16384)));
            if (n <= 0) break;
            at += n;
        }
    }

    // Until the client hangs up or the server stops.
    void trickle(SSL* ssl, int everyMs) {
        // The huge announced length keeps the client waiting for more, whatever has arrived so
        // far.
        const std::string head = "HTTP/1.1 200 X\r\nContent-Length: 100000000\r\n\r\n{";
        if (SSL_write(ssl, head.data(), static_cast<int>(head.size())) <= 0) return;
        while (!stop_ && SSL_write(ssl, " ", 1) == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
    }

    SSL_CTX* ctx_ = nullptr;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Mutable so that the const lastRequest() can lock it.
    mutable std::mutex mu_;
    std::map<std::string, CannedResponse> routes_;
    std::string last_;
};
