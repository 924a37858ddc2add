/*
 * Plays both ends of a chat connection in one process and checks what the receiving side makes of
 * it: the message returned, the groups held in memory and the files on disk. The Receive tests
 * build a header as a list of pairs, change single entries by position and pass it to receive(),
 * which sends it through a socket pair to receiveChat(). The other tests work on cache files or
 * header text, and the last hands raw bytes to handleTcpClient(). Own id, groups, address bindings
 * and handlers are process-wide, so a test sets the ones it depends on first.
 */
#include "net/receive.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <filesystem>
#include <thread>

#include "core/clock.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/registries.h"
#include "net/address_binding.h"
#include "net/chat_header.h"
#include "tests/core/temp_home.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMe = "aaaaaaaaaaaaaaaaaaaaaaaa";
constexpr const char* kPeer = "bbbbbbbbbbbbbbbbbbbbbbbb";

// One received connection: the header and body go in through a socket pair.
class Receive : public ::testing::Test {
  protected:
    // The own id must be in place before a header is received: it decides whether a private
    // message is for this side and whether a message is its own. Groups are emptied because tests
    // count entries in g_groups, and one left by an earlier test would falsify that.
    void SetUp() override {
        g_myCid = kMe;
        std::lock_guard lock(g_groupsMu);
        g_groups.clear();
    }
    void TearDown() override {
        std::lock_guard lock(g_groupsMu);
        g_groups.clear();
    }

    // Returns what receiveChat() made of the connection, or null when the header line could not be
    // read or the message was refused. A body shorter than the announced size ends in a closed
    // stream, not in a wait.
    std::unique_ptr<Msg> receive(const JsonPairs& header, const std::string& body = {}) {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        // Sending has its own thread because a body of several megabytes does not fit the socket
        // buffer and would block before the reader starts. The lambda holds references to locals,
        // so it must be joined before this function returns.
        std::thread writer([&] {
            // Header and first body bytes in one write, as one packet would carry them.
            sendAllSock(fds[1], buildJson(header) + "\n" + body);
            closeSock(fds[1]);
        });
        SockReader reader(fds[0]);
        std::string line;
        std::unique_ptr<Msg> msg;
        if (reader.readLine(line)) msg = receiveChat(parseJson(line), reader);
        // Joined while fds[0] is still open, so the writer never sends into a closed socket. This
        // also means that a body the receiver leaves unread must be small enough for the socket
        // buffer, or the join would wait forever.
        writer.join();
        closeSock(fds[0]);
        return msg;
    }

    // Tests overwrite entries by index, so the order here is part of the contract: 1 is cid, 3
    // kind, 9 mid, 12 scope and 13 to. Group entries are appended from 14 on. Inserting a pair in
    // the middle would silently shift what those tests change.
    static JsonPairs header(const std::string& scope, const std::string& to,
                            const std::string& kind = "text", const std::string& fileName = "",
                            int64_t size = 0) {
        return {{"type", "chat"},
                {"cid", kPeer},
                {"name", "Bob"},
                {"kind", kind},
                {"text", "hi"},
                {"fileName", fileName},
                {"fileSize", std::to_string(size)},
                {"quoteName", "Q"},
                {"quoteText", "qt"},
                {"mid", "m1"},
                {"quoteId", "q1"},
                {"av", "7"},
                {"scope", scope},
                {"to", to}};
    }

    // GoogleTest builds a new fixture for each test, so this is set up before SetUp() runs and
    // lasts until after TearDown(). Files stay across the receive() calls of one test, which the
    // numbering in FilesGetFreeNames relies on.
    TempHome home;
};

}  // namespace

TEST_F(Receive, ChoosesTheConversation) {
    struct Case {
        std::string scope, to, conv;
    };
    // An empty or unknown scope falls back to the public conversation, even with a receiver given.
    // A private message is filed under the sender's id, not under the "to" it carries, and a group
    // gets the prefix "group:", so "g1" becomes "group:g1".
    for (const Case& c :
         {Case{"public", "", "public"}, Case{"", "", "public"}, Case{"other", "x", "public"},
          Case{"private", kMe, kPeer}, Case{"group", "g1", "group:g1"}}) {
        auto msg = receive(header(c.scope, c.to));
        ASSERT_TRUE(msg) << c.scope;
        EXPECT_EQ(msg->conv, c.conv) << c.scope;
        EXPECT_EQ(msg->cid, kPeer);
        EXPECT_EQ(msg->quoteId, "q1");
        EXPECT_EQ(msg->av, 7);
        EXPECT_FALSE(msg->time.empty());
    }
    EXPECT_FALSE(receive(header("private", kPeer)));  // for somebody else
    // Entry 1 is the sender's cid. A message bearing the receiver's own id is refused, and so is
    // one without a sender.
    JsonPairs own = header("public", "");
    own[1].second = kMe;
    EXPECT_FALSE(receive(own));
    own[1].second = "";
    EXPECT_FALSE(receive(own));
    // A sender id shaped like another conversation must not put a private
    // message into the public square or a group.
    for (const char* spoof : {"public", "group:g1", "group:"}) {
        JsonPairs forged = header("private", kMe);
        forged[1].second = spoof;
        EXPECT_FALSE(receive(forged)) << spoof;
    }
    // Entry 9 is the mid. Unlike a missing sender, a missing mid does not cost the message: the
    // receiver fills one in.
    JsonPairs noMid = header("public", "");
    noMid[9].second = "";
    auto msg = receive(noMid);
    ASSERT_TRUE(msg);
    EXPECT_FALSE(msg->mid.empty());
}

// The sender's id is bound to another address (the socket pair has none):
// the message is dropped in every scope, and its group snapshot adopts nothing.
TEST_F(Receive, AnIdBoundElsewhereSpeaksInNoScope) {
    // The binding is made with the current clock so that it still holds when the messages arrive a
    // moment later.
    const int64_t now = monoSeconds();
    {
        std::lock_guard lock(g_usersMu);
        g_addressBindings.clear();
        g_addressBindings.bind(kPeer, "10.0.0.9", now - kOnlineSeconds - 5, now);
    }
    // This snapshot names the receiver as a member, so only the sender's binding can be what keeps
    // the group from being adopted.
    JsonPairs group = header("group", "g11");
    group.insert(group.end(), {{"groupOwner", kPeer},
                               {"groupMembers", std::string(kPeer) + "," + kMe},
                               {"groupNames", "aa=4c69"}});
    // One header for each scope, and a public file with a body of exactly the announced 5 bytes,
    // so a refusal cannot come from a short body. The failure text shows entries 12 and 3, scope
    // and kind.
    for (const JsonPairs& h : {header("private", kMe), header("public", ""), group,
                               header("public", "", "file", "x.bin", 5)})
        EXPECT_FALSE(receive(h, "12345")) << h[12].second << " " << h[3].second;
    EXPECT_FALSE(fileExists(downloadsDir() + "/x.bin"));
    {
        std::lock_guard lock(g_groupsMu);
        EXPECT_EQ(g_groups.count("g11"), 0u);
    }
    // The fixture clears only groups. A binding left here would make later tests lose every
    // message from kPeer.
    std::lock_guard lock(g_usersMu);
    g_addressBindings.clear();
}

TEST_F(Receive, AdoptsAGroupThatListsTheReceiver) {
    JsonPairs h = header("group", "g9");
    h.insert(h.end(), {{"groupName", "Team"},
                       {"groupOwner", kPeer},
                       {"groupAllow", "1"},
                       {"groupMembers", std::string(kPeer) + "," + kMe},
                       {"groupNames", "aa=4c69"},
                       {"groupAnnounce", "x"},
                       {"groupId", "12345678"},
                       {"groupPublic", "0"}});
    ASSERT_TRUE(receive(h));
    {
        std::lock_guard lock(g_groupsMu);
        ASSERT_EQ(g_groups.count("g9"), 1u);
        EXPECT_EQ(g_groups["g9"].name, "Team");
        EXPECT_TRUE(g_groups["g9"].allow);
        // Member names travel as id=hex pairs: in "aa=4c69" the bytes 4c and 69 are "L" and "i".
        EXPECT_EQ(g_groups["g9"].names.at("aa"), "Li");
    }
    // Saved at once, so the group is still known after a restart.
    EXPECT_NE(readFileBytes(appDataDir() + "/groups.txt").value_or("").find("\"gid\":\"g9\""),
              std::string::npos);
    // Entry 13 is "to" and 17 is groupMembers, the fourth of the appended pairs. The message still
    // arrives in its group conversation; only the group itself is not adopted.
    h[13].second = "g10";
    h[17].second = kPeer;  // a snapshot without the receiver
    auto msg = receive(h);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->conv, "group:g10");
    std::lock_guard lock(g_groupsMu);
    EXPECT_EQ(g_groups.count("g10"), 0u);
}

TEST_F(Receive, FilesGetFreeNames) {
    struct Case {
        std::string sent;
        std::vector<std::string> stored;
    };
    // Each name is sent once per stored name, in order, so the second "report.pdf" must become
    // "report (1).pdf". The number goes before the last extension, and a leading dot does not
    // start one: ".profile" turns into ".profile (1)". Slashes and colons become underscores,
    // which leaves "../../escape" a plain file name. The cases share one folder, so their order
    // matters.
    const Case cases[] = {
        {"report.pdf", {"report.pdf", "report (1).pdf", "report (2).pdf"}},
        {".profile", {".profile", ".profile (1)"}},
        {"a.b.c", {"a.b.c", "a.b (1).c"}},
        {"x/y:z.txt", {"x_y_z.txt"}},
        {"", {"file"}},
        {"..", {"file (1)"}},  // "file" is taken by the case before
        {"../../escape", {".._.._escape"}},
    };
    for (const Case& c : cases) {
        for (const std::string& expected : c.stored) {
            auto msg = receive(header("public", "", "file", c.sent, 5), "12345");
            ASSERT_TRUE(msg) << c.sent;
            EXPECT_EQ(msg->filePath, downloadsDir() + "/" + expected);
            EXPECT_EQ(readFileBytes(msg->filePath), "12345");
            // Only the stored path is changed; the message keeps the name as the sender wrote it.
            EXPECT_EQ(msg->fileName, c.sent);
        }
    }
    // Nothing lands outside the downloads folder, nothing stays in the cache.
    for (const auto& e : fs::directory_iterator(tempDir())) ADD_FAILURE() << e.path();
}

// Both marks are needed for removal, the prefix "recv_" and the ending ".part".
// "recv_7_report.pdf" has only the first and "notes.part" only the second, so both stay. The flag
// in each pair says whether the file is kept.
TEST(PartialReceptions, StartUpRemovesWhatAnEarlierRunLeftAndNothingElse) {
    TempHome home;
    makeDirs(tempDir(), 0700);
    // A file reception and an avatar fetch that quitting cut short, beside
    // files of the cache that are no partial receptions.
    const std::pair<std::string, bool> files[] = {
        {"recv_7_report.pdf.part", false}, {"recv_avatar-Ab12Cd.part", false},
        {"avatar_bbbb.jpg", true},         {"recv_7_report.pdf", true},
        {"notes.part", true},
    };
    for (const auto& [name, kept] : files) ASSERT_TRUE(writeFileAtomic(tempDir() + "/" + name, "x"));
    removePartialReceptions();
    for (const auto& [name, kept] : files) EXPECT_EQ(fileExists(tempDir() + "/" + name), kept) << name;
}

TEST_F(Receive, LongNamesAreShortenedNotLost) {
    std::string longName;
    // Each character takes 3 bytes in UTF-8, so a cut at a fixed byte could split one. With ".pdf"
    // kept, 196 of the 200 bytes remain, room for 65 whole characters or 195 bytes.
    for (int i = 0; i < 100; ++i) longName += "报";  // 300 bytes
    auto msg = receive(header("public", "", "file", longName + ".pdf", 3), "abc");
    ASSERT_TRUE(msg);
    const std::string stored = fs::path(msg->filePath).filename().string();
    EXPECT_LE(stored.size(), 200u);
    EXPECT_TRUE(stored.ends_with("报.pdf")) << stored;  // whole characters, extension kept
    EXPECT_EQ(readFileBytes(msg->filePath), "abc");
    EXPECT_EQ(msg->fileName, longName + ".pdf");
    // Here the extension alone is over the limit, so keeping it whole cannot be allowed to break
    // the limit.
    EXPECT_LE(safeReceivedName("x." + std::string(300, 'e')).size(), 200u);
}

TEST_F(Receive, EmptyNegativeAndShortBodies) {
    auto empty = receive(header("public", "", "photo", "p.jpg", 0));
    ASSERT_TRUE(empty);
    EXPECT_EQ(fileSizeOf(empty->filePath), 0);
    // A negative size is no reason to drop the message: it arrives without a file and the body
    // bytes are not stored.
    auto negative = receive(header("public", "", "file", "n.bin", -1), "ignored");
    ASSERT_TRUE(negative);
    EXPECT_TRUE(negative->filePath.empty());
    // 11 of 100 announced bytes arrive before the stream ends. The message is refused, and neither
    // the final file nor a partial one may remain.
    EXPECT_FALSE(receive(header("public", "", "voice", "v.wav", 100), "only a part"));
    EXPECT_FALSE(fileExists(downloadsDir() + "/v.wav"));
    for (const auto& e : fs::directory_iterator(tempDir()))
        ADD_FAILURE() << "left behind: " << e.path();
}

TEST_F(Receive, LargeBodyArrivesWhole) {
    std::string body(3 * 1048576 + 5, '\0');
    // The first term repeats every 256 bytes; the second changes it from one 512-byte block to the
    // next, so neighbouring blocks that were swapped or doubled would show.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7) ^ (i >> 9));
    auto msg =
        receive(header("public", "", "file", "big.bin", static_cast<int64_t>(body.size())), body);
    ASSERT_TRUE(msg);
    EXPECT_EQ(readFileBytes(msg->filePath), body);
}

TEST(ChatHeader, HasTheTwentyTwoMembersInOrder) {
    g_myCid = kMe;
    g_myName.set("Me");
    g_hasAvatar = true;
    g_myAvVer = 5;
    Msg m;
    m.kind = MsgKind::File;
    m.text = "t";
    m.fileName = "f.txt";
    m.fileSize = 12;
    m.mid = "mid1";
    m.conv = "group:g1";
    m.groupName = "G";
    m.groupAllow = true;
    m.groupMembers = "a,b";
    // Compared as one string, so order counts as well as content. Numbers and flags are sent as
    // strings, "12" and "1", empty members are written out, and the conversation "group:g1" is
    // split into scope and to.
    EXPECT_EQ(
        buildChatHeader(m),
        R"({"type":"chat","cid":"aaaaaaaaaaaaaaaaaaaaaaaa","name":"Me","kind":"file","text":"t",)"
        R"("fileName":"f.txt","fileSize":"12","quoteName":"","quoteText":"","mid":"mid1","quoteId":"",)"
        R"("av":"5","scope":"group","to":"g1","groupName":"G","groupOwner":"","groupAllow":"1",)"
        R"("groupMembers":"a,b","groupNames":"","groupAnnounce":"","groupId":"","groupPublic":"0"})");
    // Global state that outlives this test, so it is put back.
    g_hasAvatar = false;
    EXPECT_EQ(scopeOfConv("public"), (std::pair<std::string, std::string>{"public", ""}));
    EXPECT_EQ(scopeOfConv(kPeer), (std::pair<std::string, std::string>{"private", kPeer}));
}

// What a receiver takes from a header is what was sent; a kind of another
// program comes through as its text.
TEST(ChatHeader, AReceiverTakesTheMessageAsSent) {
    g_myCid = kMe;
    g_myName.set("Me");
    Msg m;
    // A kind this program does not know compares equal to Unknown but keeps its wire text, so it
    // can be passed on unchanged.
    m.kind = MsgKind::fromWire("sticker");
    // Line breaks and quotes need escaping: a raw line break would end the header line early on a
    // connection.
    m.text = "t\n\"x\"";
    m.fileName = "f.txt";
    m.fileSize = 12;
    m.quoteName = "Q";
    m.quoteText = "quoted";
    m.mid = "mid1";
    m.quoteId = "q1";
    // The header has no member for the time, so the receiver has to set r.time itself.
    const Msg r = msgFromChatHeader(parseJson(buildChatHeader(m)));
    EXPECT_EQ(r.cid, kMe);
    EXPECT_EQ(r.name, "Me");
    EXPECT_EQ(r.kind.wire(), "sticker");
    EXPECT_EQ(r.kind, MsgKind::Unknown);
    EXPECT_EQ(r.text, m.text);
    EXPECT_EQ(r.fileName, m.fileName);
    EXPECT_EQ(r.fileSize, m.fileSize);
    EXPECT_EQ(r.quoteName, m.quoteName);
    EXPECT_EQ(r.quoteText, m.quoteText);
    EXPECT_EQ(r.mid, m.mid);
    EXPECT_EQ(r.quoteId, m.quoteId);
    EXPECT_FALSE(r.time.empty());
}

TEST(Dispatch, TypesWithoutAHandlerCloseAndPluggedOnesRun) {
    // The inputs are small enough for the socket buffer, so no writer thread is needed. Shutting
    // down the sending side lets a read for a missing header line end instead of waiting.
    auto run = [](const std::string& bytes) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        sendAllSock(fds[1], bytes);
        ::shutdown(fds[1], SHUT_WR);
        handleTcpClient(fds[0]);  // closes its end
        char c;
        EXPECT_EQ(::recv(fds[1], &c, 1, 0), 0);  // nothing is answered
        closeSock(fds[1]);
    };
    // "call" belongs in this list only as long as no handler is set for it, so this loop has to
    // come before setTcpHandler() below.
    for (const char* type : {"group", "call", "avatar_req", "nonsense", ""})
        run(std::string("{\"type\":\"") + type + "\"}\n");
    run("no header line at all");
    std::string seen, body;
    setTcpHandler("call", [&](const JsonMap& h, SockReader& r) {
        seen = h.get("action");
        // Read through the same reader as the header, since the bytes after the line may already
        // be in its buffer.
        r.readExact(body, 3);
    });
    run("{\"type\":\"call\",\"action\":\"invite\"}\nabc");
    EXPECT_EQ(seen, "invite");
    EXPECT_EQ(body, "abc");
    // The handler refers to locals of this test and must not stay registered once they are gone.
    setTcpHandler("call", nullptr);
}
