/*
 * Exercises outgoing delivery over real loopback sockets: one file message sent by sendMessageTo,
 * the cases in which that call gives up, and the parallel fan-out of prepared bytes. Each test
 * plays the receiving side itself and compares what arrives with what the sender was handed. The
 * sender's identity lives in the process-wide g_myCid and g_myName, so it is set before a message
 * is built or sent. Listeners are opened on port 0 and the peer record takes its port from
 * boundPort, so no fixed port has to be free.
 */
#include "net/delivery.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "core/files.h"
#include "core/registries.h"
#include "net/chat_header.h"
#include "platform/socket.h"
#include "tests/core/temp_home.h"

namespace {

// Reads exactly `want` bytes from one accepted connection, then closes first.
std::string readAndClose(int listener, size_t want) {
    int s = ::accept(listener, nullptr, nullptr);
    std::string got;
    SockReader r(s);
    r.readExact(got, want);
    closeSock(s);
    return got;
}

struct FileCase {
    const char* what;
    size_t recorded;  // the size the message announces
    size_t onDisk;    // what the file holds when it is sent
    bool ok;
};

class DeliveryFile : public ::testing::TestWithParam<FileCase> {};

}  // namespace

// Exactly the announced bytes go out: a file that grew sends only its
// recorded part, one that shrank fails before anything is sent.
TEST_P(DeliveryFile, SendsExactlyTheRecordedSize) {
    const FileCase c = GetParam();
    TempHome home;
    g_myCid = "aaaaaaaaaaaaaaaaaaaaaaaa";
    g_myName.set("Me");
    g_cancelSend = false;
    const std::string path = home.path() + "/doc.bin";
    std::string body(c.onDisk, '\0');
    // The letters repeat every 26 bytes, so bytes that are lost or out of place show up in the
    // final comparison, which a constant filler would hide.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(writeFileAtomic(path, body));
    Msg m;
    m.kind = MsgKind::File;
    m.fileName = "doc.bin";
    m.filePath = path;
    // The message carries the announced size, not the size on disk: in the "grew" case it says
    // 150000 while the file holds 200000.
    m.fileSize = static_cast<int64_t>(c.recorded);
    m.mid = "m1";
    int listener = listenTcp(0);
    User peer{"cc", "Peer", "127.0.0.1", boundPort(listener), 0, 0};
    const std::string header = buildChatHeader(m) + "\n";
    std::string got;
    std::thread reader;
    // The reader has to run before the send starts, because 200000 bytes may not fit in the socket
    // buffers and the sender would then block. In the failing case the thread stays unstarted: its
    // accept would wait for a connection that is not expected, and there would be nothing to join.
    if (c.ok) reader = std::thread([&] { got = readAndClose(listener, header.size() + c.recorded); });
    JobBytes bytes;
    bytes.total = m.fileSize;
    int sock = sendMessageTo(peer, m, bytes);
    EXPECT_EQ(sock != kInvalidSock, c.ok) << c.what;
    if (c.ok) {
        // The receiver closes first; our side then sees the end at once.
        awaitPeerClose(sock, 10000, g_cancelSend);
        closeSock(sock);
        reader.join();
        EXPECT_EQ(bytes.sent.load(), m.fileSize);
        // For "grew" this compares against the first 150000 of 200000 bytes; for "empty" the
        // header line alone must arrive.
        EXPECT_EQ(got, header + body.substr(0, c.recorded)) << c.what;
    } else {
        // No connection was even made.
        ::shutdown(listener, SHUT_RD);
        EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
    }
    closeSock(listener);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DeliveryFile,
                         ::testing::Values(FileCase{"same", 200000, 200000, true},
                                           FileCase{"grew", 150000, 200000, true},
                                           FileCase{"shrank", 200000, 150000, false},
                                           FileCase{"empty", 0, 0, true}));

TEST(Delivery, MissingFileOrUnreachablePeerFails) {
    TempHome home;
    g_myCid = "aaaaaaaaaaaaaaaaaaaaaaaa";
    g_myName.set("Me");
    Msg m;
    m.kind = MsgKind::File;
    m.filePath = home.path() + "/gone.bin";
    m.fileSize = 10;
    int listener = listenTcp(0);
    User peer{"cc", "Peer", "127.0.0.1", boundPort(listener), 0, 0};
    JobBytes bytes;
    // The listener is still open here, so the failure has to come from the missing file and not
    // from the connection.
    EXPECT_EQ(sendMessageTo(peer, m, bytes), kInvalidSock);
    closeSock(listener);
    // A text message takes the missing file out of the picture, which leaves the listener closed
    // just above as the reason to fail.
    m.kind = MsgKind::Text;
    EXPECT_EQ(sendMessageTo(peer, m, bytes), kInvalidSock);
}

// Each recipient gets the prepared bytes of every call in call order, all
// recipients in parallel; `done` counts the unreachable one.
TEST(Delivery, FanOutKeepsEachRecipientsOrder) {
    constexpr int kRecipients = 3, kMessages = 40;
    std::vector<int> listeners;
    std::vector<User> users;
    for (int i = 0; i < kRecipients; ++i) {
        listeners.push_back(listenTcp(0));
        users.push_back({"c" + std::to_string(i), "P", "127.0.0.1", boundPort(listeners.back()), 0, 0});
    }
    // Binding and then closing a listener yields a port number on which nobody answers, so
    // connections to `gone` are refused.
    int closed = listenTcp(0);
    User gone{"gone", "G", "127.0.0.1", boundPort(closed), 0, 0};
    closeSock(closed);
    // Sized before the readers start: each thread appends only to its own element, and the vector
    // must not reallocate under them.
    std::vector<std::string> got(kRecipients);
    std::vector<std::thread> readers;
    for (int i = 0; i < kRecipients; ++i)
        readers.emplace_back([&, i] {
            // Every message comes on a connection of its own, so a reader accepts forty times and
            // records the lines in the order the connections arrive.
            for (int k = 0; k < kMessages; ++k) {
                int s = ::accept(listeners[i], nullptr, nullptr);
                SockReader r(s);
                std::string line;
                r.readLine(line);
                got[i] += line + ",";
                closeSock(s);
            }
        });
    std::atomic<int> failures{0}, calls{0};
    std::string want;
    for (int k = 0; k < kMessages; ++k) {
        std::vector<User> to = users;
        to.push_back(gone);
        deliverBytes(to, std::to_string(k) + "\n", [&](int f) {
            failures += f;
            ++calls;
        });
        want += std::to_string(k) + ",";
    }
    for (auto& t : readers) t.join();
    // The joined readers prove only that the reachable peers were served. The callbacks refer to
    // the local counters, so the fan-out must be idle before these are read or go out of scope.
    waitFanOutIdle();
    for (int i = 0; i < kRecipients; ++i) EXPECT_EQ(got[i], want) << i;
    EXPECT_EQ(calls.load(), kMessages);
    // One unreachable recipient in each of the 40 calls gives 40 failures; the three reachable
    // ones must add none.
    EXPECT_EQ(failures.load(), kMessages);
    for (int s : listeners) closeSock(s);
}
