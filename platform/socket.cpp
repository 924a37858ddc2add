/*
 * Wraps IPv4 TCP and UDP sockets and adds a buffered reader for streams that mix header lines with
 * raw data. connectTo returns a blocking socket with send and receive time-outs set, and the plain
 * sendAllSock and SockReader rely on such time-outs to avoid hanging on a stalled peer. SockReader
 * keeps received but unconsumed bytes in one buffer shared by readLine, readExact and readToFile,
 * so its calls may be mixed freely, but reading the same socket around it would lose data.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>

namespace {

bool toAddress(const std::string& ip, int port, sockaddr_in& out) {
    // Port 0 is refused here because it cannot be a destination; listenTcp and openUdp don't pass
    // through this check.
    if (port <= 0 || port > 65535) return false;
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<uint16_t>(port));
    return inet_pton(AF_INET, ip.c_str(), &out.sin_addr) == 1;
}

// The steady clock doesn't jump when the system time is set, so deadlines built on it stay true.
int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void setBlocking(int sock, bool blocking) {
    int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0) return;
    fcntl(sock, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

void enable(int sock, int option) {
    int one = 1;
    setsockopt(sock, SOL_SOCKET, option, &one, sizeof one);
}

}  // namespace

void closeSock(int sock) {
    if (sock >= 0) ::close(sock);
}

void setSockTimeouts(int sock, int ms) {
    // Splits into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. A value of 0 means
    // no time-out to the kernel.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

namespace {

// One attempt; `outOfPorts` tells a failure for lack of local ports.
int connectOnce(const sockaddr_in& to, bool& outOfPorts) {
    outOfPorts = false;
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return kInvalidSock;
    // A non-blocking connect returns at once, so the poll below can limit the wait to
    // kConnectTimeoutMs instead of the kernel's much longer limit.
    setBlocking(s, false);
    int rc = ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (rc != 0 && errno != EINPROGRESS) {
        // errno is read before close, which may overwrite it.
        outOfPorts = errno == EADDRNOTAVAIL;
        ::close(s);
        return kInvalidSock;
    }
    if (rc != 0) {
        pollfd p{s, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        int ready;
        do ready = ::poll(&p, 1, kConnectTimeoutMs);
        while (ready < 0 && errno == EINTR);
        // Writability only says the attempt has ended; SO_ERROR tells whether it succeeded. On a
        // time-out `err` is still 0, so outOfPorts stays false and connectTo doesn't retry.
        if (ready <= 0 || getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            outOfPorts = err == EADDRNOTAVAIL;
            ::close(s);
            return kInvalidSock;
        }
    }
    setBlocking(s, true);
    setSockTimeouts(s, kSocketTimeoutMs);
    return s;
}

}  // namespace

int connectTo(const std::string& ip, int port) {
    sockaddr_in to{};
    if (!toAddress(ip, port, to)) return kInvalidSock;
    constexpr int kPauseMs = 50;
    bool outOfPorts = false;
    // Only a shortage of local ports is retried, since ports may be released shortly. `waited`
    // counts the pauses alone: if kPortRetryMs were 100, there would be attempts at 0, 50 and 100,
    // three in all.
    for (int waited = 0;; waited += kPauseMs) {
        int s = connectOnce(to, outOfPorts);
        if (s != kInvalidSock || !outOfPorts || waited >= kPortRetryMs) return s;
        ::poll(nullptr, 0, kPauseMs);
    }
}

bool sendAllSock(int sock, const char* data, size_t len) {
    while (len > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process. A send may take fewer bytes than offered, hence the loop.
        ssize_t n = ::send(sock, data, len < kChunkBytes ? len : kChunkBytes, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A send time-out on the socket ends up here as well. Part of the data may already be
        // sent, so the stream can't be resumed after false.
        if (n <= 0) return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool sendAllSock(int sock, const char* data, size_t len, const std::atomic<bool>& cancel) {
    constexpr int kSliceMs = 100;
    int stalledMs = 0;
    while (len > 0) {
        if (cancel) return false;
        // MSG_DONTWAIT keeps a blocking socket from holding the thread, so `cancel` is looked at
        // again after at most about one slice of waiting.
        ssize_t n =
            ::send(sock, data, len < kChunkBytes ? len : kChunkBytes, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            len -= static_cast<size_t>(n);
            stalledMs = 0;
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return false;
        pollfd p{sock, POLLOUT, 0};
        // Only slices that pass with no room to send add to the stall, and any progress resets it,
        // so a slow but moving transfer isn't ended however long it takes.
        if (::poll(&p, 1, kSliceMs) == 0 && (stalledMs += kSliceMs) >= kSocketTimeoutMs)
            return false;
    }
    return true;
}

// Reads and discards input until the peer closes. Closing a TCP socket with unread input can send
// a reset, which may cost the peer data it has not read yet.
void awaitPeerClose(int sock, int timeoutMs, const std::atomic<bool>& cancel) {
    constexpr int kSliceMs = 100;
    char scratch[4096];
    for (int waited = 0; waited < timeoutMs && !cancel;) {
        pollfd p{sock, POLLIN, 0};
        int ready = ::poll(&p, 1, kSliceMs);
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) {
            // Only slices without input count, in whole steps: a timeoutMs of 250 ends after three
            // silent slices, about 300 ms.
            waited += kSliceMs;
            continue;
        }
        ssize_t n = ::recv(sock, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
    }
}

bool isDottedIpv4(const std::string& text) {
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

std::string peerAddress(int sock) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&from), &len) != 0) return {};
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, buf, sizeof buf);
    return buf;
}

// Uses the kernel's own record for the connection, so nothing is read from the stream; -1 means
// the query failed.
int64_t msSinceLastReceive(int sock) {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (getsockopt(sock, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return -1;
    return info.tcpi_last_data_recv;
}

int listenTcp(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return kInvalidSock;
    // Connections of an earlier run still in TIME_WAIT must not push a
    // restarted copy off its port; a live listener still refuses us.
    enable(s, SO_REUSEADDR);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_port = htons(static_cast<uint16_t>(port));
    me.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(s, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0 ||
        ::listen(s, SOMAXCONN) != 0) {
        ::close(s);
        return kInvalidSock;
    }
    return s;
}

// Tells the port the kernel picked when the socket was bound to port 0; 0 means the query failed.
int boundPort(int sock) {
    sockaddr_in me{};
    socklen_t len = sizeof me;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&me), &len) != 0) return 0;
    return ntohs(me.sin_port);
}

int openUdp(int port, bool* bound) {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (bound) *bound = false;
    if (s < 0) return kInvalidSock;
    enable(s, SO_REUSEADDR);
    // Without this option the kernel refuses to send to a broadcast address.
    enable(s, SO_BROADCAST);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_port = htons(static_cast<uint16_t>(port));
    me.sin_addr.s_addr = htonl(INADDR_ANY);
    // A failed bind still returns the open socket, which can send but doesn't receive on `port`;
    // callers that need to receive must look at `bound`.
    bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&me), sizeof me) == 0;
    if (bound) *bound = ok;
    return s;
}

void setReceiveBuffer(int sock, int bytes) {
    // The forced form may exceed the system's maximum but needs a privilege; without it, the
    // ordinary request is made, which the kernel caps.
    if (setsockopt(sock, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

bool sendDatagram(int sock, const std::string& ip, int port, std::string_view bytes) {
    sockaddr_in to{};
    if (sock < 0 || !toAddress(ip, port, to)) return false;
    return ::sendto(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                    reinterpret_cast<sockaddr*>(&to),
                    sizeof to) == static_cast<ssize_t>(bytes.size());
}

// Returns 1 for a datagram, 0 when there is none to deliver and -1 when the socket fails. `out`
// and `fromIp` are meaningful only after 1, because `out` is resized before the receive. An empty
// datagram also gives 1.
int recvDatagram(int sock, std::string& out, std::string& fromIp, size_t limit, int timeoutMs) {
    pollfd p{sock, POLLIN, 0};
    int ready = ::poll(&p, 1, timeoutMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return 0;
    if (ready < 0 || (p.revents & (POLLERR | POLLNVAL))) return -1;
    out.resize(limit);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // MSG_TRUNC returns the datagram's full length even when it didn't fit, which is how an
    // oversized one is recognised. MSG_DONTWAIT covers a datagram the kernel drops after poll
    // announced it.
    ssize_t n = ::recvfrom(sock, out.data(), limit, MSG_DONTWAIT | MSG_TRUNC,
                           reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    // Longer datagrams are lost, as the receive limit promises.
    if (static_cast<size_t>(n) > limit) return 0;
    out.resize(static_cast<size_t>(n));
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, buf, sizeof buf);
    fromIp = buf;
    return 1;
}

long raiseOpenFileLimit() {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return -1;
    if (lim.rlim_cur != lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
        // Reads the limit back, so the result is what applies even if raising it was refused.
        getrlimit(RLIMIT_NOFILE, &lim);
    }
    return static_cast<long>(lim.rlim_cur);
}

// Looks for the line feed from scanFrom on, so a caller adding data needn't search old bytes
// again. lineEnd is set only for Complete. If kHeaderLimit were 8, eight bytes without a line feed
// would give NeedMore, a ninth that is a line feed Complete, and any other ninth byte TooLong.
LineScan scanHeaderLine(std::string_view buf, size_t scanFrom, size_t& lineEnd) {
    // A line feed at index kHeaderLimit still closes a line of exactly the limit.
    const size_t stop = buf.size() < kHeaderLimit + 1 ? buf.size() : kHeaderLimit + 1;
    if (scanFrom < stop) {
        const void* nl = std::memchr(buf.data() + scanFrom, '\n', stop - scanFrom);
        if (nl) {
            lineEnd = static_cast<size_t>(static_cast<const char*>(nl) - buf.data());
            return LineScan::Complete;
        }
    }
    return buf.size() > kHeaderLimit ? LineScan::TooLong : LineScan::NeedMore;
}

// Sets one absolute deadline for all later fills together, not a fresh limit for each. Zero or
// less becomes 1 ms, so it expires almost at once.
void SockReader::setTimeLimit(int ms) { deadline_ = steadyMs() + std::max(ms, 1); }

// Replaces the whole buffer, so callers must have consumed or copied its contents first. False
// covers a passed deadline, a closed peer, a receive time-out and an error alike, and leaves the
// buffer empty.
bool SockReader::fill() {
    if (deadline_ > 0 && !waitReadable(deadline_)) {
        buf_.clear();
        pos_ = 0;
        return false;
    }
    buf_.resize(kChunkBytes);
    ssize_t n;
    do n = ::recv(sock_, buf_.data(), kChunkBytes, 0);
    while (n < 0 && errno == EINTR);
    buf_.resize(n > 0 ? static_cast<size_t>(n) : 0);
    pos_ = 0;
    return n > 0;
}

bool SockReader::readLine(std::string& out) {
    // Unconsumed bytes move to the front so the limit counts the line only.
    std::string line = buf_.substr(pos_);
    size_t scanned = 0;
    for (;;) {
        size_t end = 0;
        LineScan r = scanHeaderLine(line, scanned, end);
        if (r == LineScan::Complete) {
            out.assign(line, 0, end);
            // Bytes behind the line feed go back into the buffer, since they may be the start of
            // the data that readExact or readToFile takes next.
            buf_ = line.substr(end + 1);
            pos_ = 0;
            return true;
        }
        if (r == LineScan::TooLong) return false;
        // Set before the new bytes are added, so the next scan starts exactly at them.
        scanned = line.size();
        if (!fill()) return false;
        line += buf_;
        buf_.clear();
    }
}

// Uses up buffered bytes before receiving more. With n of 0 it succeeds without touching the
// socket; on false, `out` holds what had arrived.
bool SockReader::readExact(std::string& out, size_t n) {
    out.clear();
    while (out.size() < n) {
        if (buffered() == 0 && !fill()) return false;
        size_t take = std::min(buffered(), n - out.size());
        out.append(buf_, pos_, take);
        pos_ += take;
    }
    return true;
}

bool SockReader::waitReadable(int64_t deadline) const {
    for (;;) {
        // Worked out anew in each round, so interrupted polls don't extend the deadline.
        const int64_t left = deadline - steadyMs();
        if (left <= 0) return false;
        pollfd p{sock_, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true;  // let the receive report it
    }
}

// Copies n bytes to the file and, when paceBytes_ is above 0, demands a minimum amount per window
// of paceWindowMs_. A steady trickle would keep resetting a plain receive time-out; the window
// catches it.
bool SockReader::readToFile(std::FILE* file, int64_t n,
                            const std::function<void(int64_t)>& onChunk) {
    int64_t done = 0;
    int64_t windowEnd = steadyMs() + paceWindowMs_, windowStart = 0;
    while (done < n) {
        if (buffered() == 0 && paceBytes_ > 0) {
            if (steadyMs() >= windowEnd || !waitReadable(windowEnd)) {
                // The last window asks only for what is left. With paceBytes_ 1000, n 2500 and a
                // window starting at 2000, the remaining 500 bytes must arrive before it ends; 499
                // give false.
                if (done - windowStart < std::min(paceBytes_, n - windowStart)) return false;
                windowStart = done;
                windowEnd = steadyMs() + paceWindowMs_;
                continue;
            }
        }
        if (buffered() == 0 && !fill()) return false;
        // Takes no more than the file still needs, so bytes of a following message stay buffered.
        size_t take = std::min<size_t>(buffered(), static_cast<size_t>(n - done));
        if (std::fwrite(buf_.data() + pos_, 1, take, file) != take) return false;
        pos_ += take;
        done += static_cast<int64_t>(take);
        // Reports the running total, not the size of this piece.
        if (onChunk) onChunk(done);
    }
    return true;
}
