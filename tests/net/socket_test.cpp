/*
 * Checks the socket layer against real sockets: header lines and bodies read through SockReader,
 * and connecting, listening, sending and cancelling. Reader tests feed a local socket pair from a
 * second thread, while the connection tests use TCP on the loopback address. Descriptors are plain
 * integers, so who closes them, and in which order, is part of several tests. Threads started here
 * must be joined before the sockets they use go away.
 */
#include "platform/socket.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

struct SocketPair {
    int ours = -1, theirs = -1;
    SocketPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            ours = fds[0];
            theirs = fds[1];
        }
    }
    ~SocketPair() {
        closeSock(ours);
        closeSock(theirs);
    }
    // Writes from a thread of its own so large inputs cannot block the reader, then closes.
    std::thread feed(std::string bytes) {
        // The thread owns its bytes but reaches the socket through this pair, so callers join it
        // before the pair is destroyed. Only the sending direction is shut down; the destructor
        // closes the descriptor.
        return std::thread([this, bytes = std::move(bytes)] {
            sendAllSock(theirs, bytes);
            ::shutdown(theirs, SHUT_WR);
        });
    }
};

}  // namespace

TEST(SockReader, HeaderLimitIsExact) {
    struct Case {
        size_t lineBytes;
        bool ok;
    };
    // The limit counts the bytes before the line break: exactly kHeaderLimit passes, one more
    // fails, and an empty line is valid. Reading "rest" afterwards shows that bytes received along
    // with the line are not lost.
    for (Case c : {Case{0, true}, Case{kHeaderLimit, true}, Case{kHeaderLimit + 1, false}}) {
        SocketPair p;
        auto writer = p.feed(std::string(c.lineBytes, 'x') + "\nrest");
        SockReader r(p.ours);
        std::string line;
        EXPECT_EQ(r.readLine(line), c.ok) << c.lineBytes;
        if (c.ok) {
            EXPECT_EQ(line.size(), c.lineBytes);
            std::string rest;
            EXPECT_TRUE(r.readExact(rest, 4));
            EXPECT_EQ(rest, "rest");
        }
        writer.join();
    }
}

TEST(SockReader, LineScanStopsAtTheLimit) {
    size_t end = 0;
    EXPECT_EQ(scanHeaderLine("abc", 0, end), LineScan::NeedMore);
    EXPECT_EQ(scanHeaderLine("ab\r\ncd", 0, end), LineScan::Complete);
    // The line break is at index 3, after "a", "b" and the carriage return.
    EXPECT_EQ(end, 3u);  // the carriage return stays in the line
    std::string over(kHeaderLimit + 1, 'x');
    EXPECT_EQ(scanHeaderLine(over, 0, end), LineScan::TooLong);
    // A line break past the limit does not rescue the line.
    over += '\n';
    EXPECT_EQ(scanHeaderLine(over, 0, end), LineScan::TooLong);
}

TEST(SockReader, ReadsBodiesAcrossChunksAndReportsShortOnes) {
    // Three whole chunks and 17 bytes more, so the last read is a partial one.
    std::string body(3 * kChunkBytes + 17, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31);
    {
        SocketPair p;
        auto writer = p.feed("h\n" + body);
        SockReader r(p.ours);
        std::string line;
        ASSERT_TRUE(r.readLine(line));
        std::FILE* f = std::tmpfile();
        int64_t lastDone = 0;
        EXPECT_TRUE(
            r.readToFile(f, static_cast<int64_t>(body.size()), [&](int64_t d) { lastDone = d; }));
        EXPECT_EQ(lastDone, static_cast<int64_t>(body.size()));
        // The file position is at the end after writing, and C requires repositioning before a
        // stream switches from writing to reading.
        std::rewind(f);
        std::string back(body.size(), '\0');
        EXPECT_EQ(std::fread(back.data(), 1, back.size(), f), body.size());
        EXPECT_EQ(back, body);
        std::fclose(f);
        writer.join();
    }
    SocketPair p;
    auto writer = p.feed("h\nshort");
    SockReader r(p.ours);
    std::string line, out;
    ASSERT_TRUE(r.readLine(line));
    // Only 5 of 10 bytes come before the stream ends, which must be reported as failure.
    EXPECT_FALSE(r.readExact(out, 10));
    writer.join();
}

namespace {

// A listener on a free loopback port with one accepted connection.
struct LoopbackLink {
    // There is no destructor: each test closes the descriptors itself, because the closing order
    // is what it examines.
    int listener = kInvalidSock, port = 0, client = kInvalidSock, accepted = -1;
};

// Port 0 lets the system choose a free port, which boundPort() then reports. One thread is enough,
// since the system completes a connection to a listening socket before accept() is called. A
// failed ASSERT only leaves this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
void openLoopbackLink(LoopbackLink& l) {
    l.listener = listenTcp(0);
    ASSERT_NE(l.listener, kInvalidSock);
    l.port = boundPort(l.listener);
    l.client = connectTo("127.0.0.1", l.port);
    ASSERT_NE(l.client, kInvalidSock);
    l.accepted = ::accept(l.listener, nullptr, nullptr);
    ASSERT_GE(l.accepted, 0);
}

}  // namespace

TEST(Sockets, ConnectAndSendOnLoopback) {
    LoopbackLink link;
    ASSERT_NO_FATAL_FAILURE(openLoopbackLink(link));
    auto [listener, port, s, accepted] = link;
    EXPECT_EQ(peerAddress(accepted), "127.0.0.1");
    closeSock(accepted);
    // The peer is gone: sending fails instead of raising SIGPIPE.
    std::string big(4 << 20, 'x');
    // A first send to a closed peer can still succeed, because the error appears only after the
    // peer's reset arrives. The 4 MiB keep the sending going until then.
    EXPECT_FALSE(sendAllSock(s, big));
    closeSock(s);
    closeSock(listener);
    EXPECT_EQ(connectTo("127.0.0.1", port), kInvalidSock);  // refused at once
    EXPECT_EQ(connectTo("not an address", port), kInvalidSock);
    EXPECT_EQ(connectTo("127.0.0.1", 0), kInvalidSock);
}

TEST(Sockets, ListenerRebindsItsPortAfterARestartButNeverBesideALiveOne) {
    // The receiving side closes first, as after an avatar reply, so the
    // connection waits out TIME_WAIT on the listening port.
    LoopbackLink link;
    ASSERT_NO_FATAL_FAILURE(openLoopbackLink(link));
    auto [listener, port, s, accepted] = link;
    closeSock(accepted);
    char c;
    // A result of 0 means the other side's close has arrived, so closing s now is certainly the
    // second close.
    EXPECT_EQ(::recv(s, &c, 1, 0), 0);
    closeSock(s);
    closeSock(listener);
    // A new copy of the program still gets the first port of its range.
    int again = listenTcp(port);
    EXPECT_NE(again, kInvalidSock);
    EXPECT_EQ(listenTcp(port), kInvalidSock);  // another listener holds it now
    closeSock(again);
}

TEST(Sockets, CancelEndsASendThePeerDoesNotRead) {
    SocketPair p;
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    // Nobody reads the other end, so 16 MiB fill the socket buffer and the send stalls. The 200 ms
    // delay lets it get that far before the flag is set.
    std::string big(16 << 20, 'x');
    EXPECT_FALSE(sendAllSock(p.ours, big.data(), big.size(), cancel));
    canceller.join();
}

TEST(Sockets, DottedIpv4) {
    for (const char* ok : {"10.1.7.20", "255.255.255.255", "0.0.0.0"})
        EXPECT_TRUE(isDottedIpv4(ok)) << ok;
    // Refused are names, three parts instead of four, a part above 255, and a space at either end.
    for (const char* bad : {"", "host.lan", "10.1.7", "10.1.7.256", " 10.1.7.20", "10.1.7.20 "})
        EXPECT_FALSE(isDottedIpv4(bad)) << bad;
}

TEST(Sockets, OpenFileLimitReachesTheHardMaximum) {
    rlimit lim{};
    // The limit belongs to the whole process, so it is read back after the call and stays raised
    // for later tests in the same run.
    long soft = raiseOpenFileLimit();
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    EXPECT_EQ(static_cast<rlim_t>(soft), lim.rlim_max);
}
