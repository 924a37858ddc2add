// The thin socket layer: IPv4 TCP and UDP over POSIX sockets. No call ever
// raises SIGPIPE; every function reports failure by its result.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

inline constexpr int kInvalidSock = -1;
inline constexpr size_t kChunkBytes = 65536;
inline constexpr size_t kHeaderLimit = 262144;
inline constexpr int kConnectTimeoutMs = 3000;
inline constexpr int kSocketTimeoutMs = 60000;
// How long a connect waits for local ports to free up before it fails.
inline constexpr int kPortRetryMs = 10000;

void closeSock(int sock);
void setSockTimeouts(int sock, int ms);
// Connects within 3 s, then switches to blocking with 60 s timeouts both ways.
// kInvalidSock on any failure (bad address text included). When the local
// ports are used up it pauses and tries again for a while instead of failing.
int connectTo(const std::string& ip, int port);
// Sends in pieces of at most 64 KiB; false at the first failed send.
bool sendAllSock(int sock, const char* data, size_t len);
inline bool sendAllSock(int sock, std::string_view bytes) {
    return sendAllSock(sock, bytes.data(), bytes.size());
}
// The same, giving up within a fraction of a second once `cancel` is set,
// even while the peer is not reading; a 60 s stall fails as before.
bool sendAllSock(int sock, const char* data, size_t len, const std::atomic<bool>& cancel);
// Waits until the peer closes (whatever it still sends is dropped), at most
// `timeoutMs` or until `cancel` is set. Letting the receiver close first
// leaves the closed connection's wait state on its side, not on our ports.
void awaitPeerClose(int sock, int timeoutMs, const std::atomic<bool>& cancel);

// True when `text` is dotted IPv4 text (four decimal numbers 0-255).
bool isDottedIpv4(const std::string& text);
std::string peerAddress(int sock);
// Milliseconds since the connection last received data; -1 when unknown.
int64_t msSinceLastReceive(int sock);

// A TCP listener bound on all local addresses; kInvalidSock when the port is taken.
int listenTcp(int port);
// The port a bound socket has (for listeners made on port 0).
int boundPort(int sock);
// A UDP socket with address reuse and broadcast, bound to `port` on all
// addresses when it can be (`bound` says whether it was).
int openUdp(int port, bool* bound);
// Asks for a receive buffer of `bytes` (beyond the system's usual cap when allowed).
void setReceiveBuffer(int sock, int bytes);
bool sendDatagram(int sock, const std::string& ip, int port, std::string_view bytes);
// Waits up to `timeoutMs` for one datagram of at most `limit` bytes.
// 1: received; 0: timeout; -1: the socket failed at once.
int recvDatagram(int sock, std::string& out, std::string& fromIp, size_t limit, int timeoutMs);

// Raises the open-file limit to the hard maximum; returns the new soft limit.
long raiseOpenFileLimit();

// Where a header line ends in `buf` when bytes from `scanFrom` on are new.
enum class LineScan { NeedMore, Complete, TooLong };
// A line may hold at most kHeaderLimit bytes before its line feed; `lineEnd`
// receives the index of the line feed when Complete.
LineScan scanHeaderLine(std::string_view buf, size_t scanFrom, size_t& lineEnd);

// Buffered reader over one connected socket, each receive at most 64 KiB.
class SockReader {
  public:
    explicit SockReader(int sock, std::string pending = {})
        : sock_(sock), buf_(std::move(pending)) {}
    int sock() const { return sock_; }
    bool fill();
    // The bytes up to the next line feed (consumed, not stored).
    bool readLine(std::string& out);
    bool readExact(std::string& out, size_t n);
    // Exactly n bytes into `file`; `onChunk(done)` runs after each write.
    bool readToFile(std::FILE* file, int64_t n, const std::function<void(int64_t)>& onChunk = {});
    // From now on readToFile fails when a window of `windowMs` brings fewer
    // than `bytes` (or the rest), so a drip cannot hold the reader forever.
    void setMinimumPace(int64_t bytes, int windowMs) {
        paceBytes_ = bytes;
        paceWindowMs_ = windowMs;
    }
    // Every receive fails once `ms` from now have passed, however the peer
    // paces its bytes.
    void setTimeLimit(int ms);

  private:
    size_t buffered() const { return buf_.size() - pos_; }
    // Waits for data until `deadline` (tick ms); false when none came.
    bool waitReadable(int64_t deadline) const;
    int64_t paceBytes_ = 0;
    int paceWindowMs_ = 0;
    int64_t deadline_ = 0;
    int sock_;
    std::string buf_;
    size_t pos_ = 0;
};
