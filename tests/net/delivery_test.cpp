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

std::string readAll(int s) {
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = ::recv(s, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

}  // namespace

TEST(Delivery, SendsHeaderLineThenTheFile) {
    TempHome home;
    g_myCid = "aaaaaaaaaaaaaaaaaaaaaaaa";
    g_myName.set("Me");
    g_cancelSend = false;
    const std::string path = home.path() + "/doc.bin";
    const std::string body(200000, 'z');
    ASSERT_TRUE(writeFileAtomic(path, body));
    Msg m;
    m.kind = "file";
    m.fileName = "doc.bin";
    m.filePath = path;
    m.fileSize = static_cast<int64_t>(body.size());
    m.mid = "m1";
    int listener = listenTcp(0);
    User peer{"cc", "Peer", "127.0.0.1", boundPort(listener), 0, 0};
    std::string got;
    std::thread reader([&] {
        int s = ::accept(listener, nullptr, nullptr);
        got = readAll(s);
        closeSock(s);
    });
    int64_t sent = 0;
    EXPECT_TRUE(sendToPeer(peer, m, sent, m.fileSize));
    reader.join();
    EXPECT_EQ(sent, m.fileSize);
    EXPECT_EQ(got, buildChatHeader(m) + "\n" + body);

    // A missing file fails before anything is sent: no connection at all.
    m.filePath = home.path() + "/gone.bin";
    EXPECT_FALSE(sendToPeer(peer, m, sent, m.fileSize));
    ::shutdown(listener, SHUT_RD);
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
    closeSock(listener);

    // An unreachable peer is a failure too.
    m.kind = "text";
    EXPECT_FALSE(sendToPeer(peer, m, sent, 0));
}
