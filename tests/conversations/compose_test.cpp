/*
 * Checks how typed text and picked files become stored messages, with the fixture's recording
 * hooks in place of a screen. A test fills ui_.input, ui_.pickedFiles or ui_.savePath, calls a
 * send or save, and then looks at g_msgs, the toasts and the composer's quote. Text and plain
 * files are in the store when the call returns, as long as nothing waits ahead of them. Photos are
 * copied first, so tests that send them call finishOutgoing() before they count messages.
 */
#include "conversations/compose.h"

#include <filesystem>

#include "core/files.h"
#include "core/json.h"
#include "core/paths.h"
#include "tests/conversations/conv_fixture.h"
#include "tests/conversations/loopback_sink.h"

using namespace std::chrono_literals;

namespace {

class Compose : public ConvTest {
  protected:
    // A subfolder in the name is made by the caller beforehand. The check is an EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    std::string makeFile(const std::string& name, const std::string& bytes) {
        std::string path = home_.path() + "/" + name;
        EXPECT_TRUE(writeFileAtomic(path, bytes));
        return path;
    }
    // The message is freed on return and does not enter g_msgs, so the tests rely on startQuote
    // having kept all it needs from it.
    void quote(const std::string& text) {
        auto m = peerMsg("public", text);
        startQuote(*m);
    }
};

TEST_F(Compose, BlanksOnlySendNothingAndStayInTheBox) {
    for (std::string box : {"", " \t", "\r\n\r\n  \n"}) {
        ui_.input = box;
        sendText();
        EXPECT_TRUE(g_msgs.empty());
        EXPECT_EQ(ui_.input, box);
    }
}

TEST_F(Compose, LineBreaksAreStoredAsLineFeedsAndTrimmed) {
    ui_.input = "\r\n  first\r\nsecond\rthird\r\n\r\n";
    sendText();
    ASSERT_EQ(g_msgs.size(), 1u);
    const Msg& m = *g_msgs[0];
    // Each CR LF pair becomes one line feed, a lone CR inside the text stays, and blanks and
    // breaks at both ends are cut.
    EXPECT_EQ(m.text, "first\nsecond\rthird");
    EXPECT_EQ(m.kind, MsgKind::Text);
    EXPECT_EQ(m.cid, kMe);
    EXPECT_EQ(m.name, "Me");
    EXPECT_EQ(m.conv, "public");
    // Searching backwards from position 0 can match only at the start, so this tests that the mid
    // begins with the sender's id.
    EXPECT_EQ(m.mid.rfind(kMe + "-", 0), 0u);
    EXPECT_EQ(ui_.input, "");
    EXPECT_EQ(ui_.scrolls, 1);
}

TEST_F(Compose, QuoteGoesWithTheTextAndIsThenCleared) {
    quote("original");
    ASSERT_TRUE(composerQuote().active);
    ui_.input = "reply";
    sendText();
    ASSERT_EQ(g_msgs.size(), 1u);
    EXPECT_EQ(g_msgs[0]->quoteName, "Bea");
    EXPECT_EQ(g_msgs[0]->quoteText, "original");
    // peerMsg builds the mid from the sender's id, "-1-" and the text.
    EXPECT_EQ(g_msgs[0]->quoteId, kPeer + "-1-original");
    EXPECT_FALSE(composerQuote().active);
    EXPECT_EQ(composerQuote().id, "");
}

TEST_F(Compose, QuoteExcerptTellsTheKind) {
    Msg m;
    m.fileName = "a.pdf";
    // The text is 250 bytes long and the excerpt keeps 200: all 150 of x and the first 50 of y.
    m.text = std::string(150, 'x') + std::string(100, 'y');
    const std::pair<MsgKind, std::string> cases[] = {
        {MsgKind::Photo, "[照片]"},
        {MsgKind::File, "[文件] a.pdf"},
        {MsgKind::Voice, "[语音]"},
        {MsgKind::Text, std::string(150, 'x') + std::string(50, 'y')}};
    for (const auto& [kind, excerpt] : cases) {
        m.kind = kind;
        EXPECT_EQ(quoteExcerpt(m), excerpt) << kind;
    }
    // A call cannot be quoted: startQuote leaves the composer without an active quote.
    m.kind = MsgKind::Call;
    startQuote(m);
    EXPECT_FALSE(composerQuote().active);
}

TEST_F(Compose, ThreeFilesWithAQuoteGiveThreeMessagesOnlyTheFirstQuoted) {
    std::vector<std::string> paths = {makeFile("a.txt", "a"), makeFile("b.txt", "bb"),
                                      makeFile("c.txt", "ccc")};
    quote("q");
    sendFilePaths(paths, false);
    ASSERT_EQ(g_msgs.size(), 3u);
    EXPECT_EQ(g_msgs[0]->quoteText, "q");
    EXPECT_EQ(g_msgs[1]->quoteText, "");
    EXPECT_EQ(g_msgs[2]->quoteId, "");
    EXPECT_FALSE(composerQuote().active);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g_msgs[i]->kind, MsgKind::File);
        EXPECT_EQ(g_msgs[i]->filePath, paths[i]);
        // The files hold 1, 2 and 3 bytes, so each size is the index plus one.
        EXPECT_EQ(g_msgs[i]->fileSize, static_cast<int64_t>(i + 1));
    }
    EXPECT_EQ(g_msgs[1]->fileName, "b.txt");
}

TEST_F(Compose, PhotoIsCopiedIntoSentAndVanishedFilesAreSkipped) {
    const std::string photo = makeFile("pic.png", "not really a picture");
    // One real file, one missing path and one folder: only the first may become a message.
    ui_.pickedFiles = {photo, home_.path() + "/gone.png", home_.path()};
    sendFiles(true);
    finishOutgoing();
    ASSERT_EQ(g_msgs.size(), 1u);
    const Msg& m = *g_msgs[0];
    EXPECT_EQ(m.kind, MsgKind::Photo);
    EXPECT_EQ(m.fileName, "pic.png");
    const std::string sent = appDataDir() + "/sent/";
    ASSERT_EQ(m.filePath.rfind(sent, 0), 0u) << m.filePath;
    // The copy's name has something put before "_pic.png", while fileName above keeps the plain
    // name.
    EXPECT_TRUE(m.filePath.ends_with("_pic.png"));
    EXPECT_EQ(readFileBytes(m.filePath), "not really a picture");
    EXPECT_TRUE(fileExists(photo)) << "a picked file stays where it is";
}

TEST_F(Compose, PhotoThatCannotBeCopiedIsSentFromWhereItWasPickedAndSaysSo) {
    const std::string photo = makeFile("pic.png", "bytes");
    // A plain file named "sent" takes the folder's place, so the copy has nowhere to go.
    ASSERT_TRUE(writeFileAtomic(appDataDir() + "/sent", "a file where the folder should be"));
    sendFilePaths({photo}, true);
    finishOutgoing();
    ASSERT_EQ(g_msgs.size(), 1u);
    EXPECT_EQ(g_msgs[0]->filePath, photo);
    EXPECT_EQ(ui_.toasts.front(), "照片未能存入已发送文件夹，已从原位置发送");
}

// Photos wait for their copies off the window thread; whatever is sent
// meanwhile waits behind them, so the store and the sent-reports keep the
// order of sending.
TEST_F(Compose, SendsKeepTheirOrderBehindAPhotoBeingCopied) {
    std::vector<std::string> reported;
    // Notes the kind of the first message a send made, or "none" for a send that made nothing. The
    // order of the entries is the order in which the sends were completed.
    auto report = [&](const std::vector<const Msg*>& made) {
        reported.push_back(made.empty() ? "none" : std::string(made[0]->kind.wire()));
    };
    sendFilePaths({makeFile("a.png", "picture")}, true, report);
    ui_.input = "after the photo";
    sendText(report);
    // The missing file makes no message, yet its report still waits its turn between the text and
    // the last file.
    sendFilePaths({home_.path() + "/gone.bin"}, false, report);
    sendFilePaths({makeFile("f.bin", "file")}, false, report);
    EXPECT_TRUE(g_msgs.empty()) << "stored only once the copy is made";
    EXPECT_EQ(ui_.input, "") << "the box empties at once";
    finishOutgoing();
    ASSERT_EQ(g_msgs.size(), 3u);
    EXPECT_EQ(g_msgs[0]->kind, MsgKind::Photo);
    EXPECT_EQ(g_msgs[1]->text, "after the photo");
    EXPECT_EQ(g_msgs[2]->kind, MsgKind::File);
    EXPECT_EQ(reported, (std::vector<std::string>{"photo", "text", "none", "file"}));
    // With the queue empty again, the text is stored within the call, without another
    // finishOutgoing().
    ui_.input = "nothing waits now";
    sendText(report);
    EXPECT_EQ(g_msgs.size(), 4u);
}

// Two photos of one name sent together get a copy each; a pasted picture's
// own file is removed once its copy is made.
TEST_F(Compose, EveryPhotoGetsItsOwnCopyAndAPastedOneLeavesNoSpare) {
    std::filesystem::create_directory(home_.path() + "/other");
    // The two files share a file name but lie in different folders, so copies named after the file
    // alone would collide in the sent folder.
    const std::string one = makeFile("same.png", "first"),
                      two = makeFile("other/same.png", "second");
    sendFilePaths({one, two}, true);
    const std::string pasted = makeFile("pasted.png", "third");
    sendPastedPicture(pasted);
    finishOutgoing();
    ASSERT_EQ(g_msgs.size(), 3u);
    EXPECT_NE(g_msgs[0]->filePath, g_msgs[1]->filePath);
    EXPECT_EQ(readFileBytes(g_msgs[0]->filePath), "first");
    EXPECT_EQ(readFileBytes(g_msgs[1]->filePath), "second");
    EXPECT_EQ(readFileBytes(g_msgs[2]->filePath), "third");
    EXPECT_FALSE(fileExists(pasted));
}

// One conversation in which nobody else is reached, with the toasts expected for a text and for a
// file. An empty string means no toast, since lastToast() returns that when none was shown. The
// conv "me" is swapped for kMe in the test.
struct NobodyCase {
    const char* what;
    std::string conv;
    std::string textToast, fileToast;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the case in its output;
// without it the parameter would be printed as raw bytes.
void PrintTo(const NobodyCase& c, std::ostream* os) {
    *os << c.what;
}

class Nobody : public Compose, public ::testing::WithParamInterface<NobodyCase> {};

TEST_P(Nobody, StoresTheMessageAndSaysWhoIsMissing) {
    // kPeer belongs to the group but is not added to g_users, so the group has no other member
    // online.
    addGroup("g1", "Team", {kMe, kPeer});
    g_currentConv = GetParam().conv == "me" ? kMe : GetParam().conv;
    ui_.input = "hello";
    sendText();
    EXPECT_EQ(lastToast(), GetParam().textToast);
    // Without this, a file send that shows no toast would be judged by the toast of the text
    // before it.
    ui_.toasts.clear();
    sendFilePaths({makeFile("f.bin", "x")}, false);
    EXPECT_EQ(lastToast(), GetParam().fileToast);
    // Both messages are stored even where the toast says they were not sent.
    EXPECT_EQ(inConv(g_currentConv).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Nobody,
    ::testing::Values(NobodyCase{"public square", "public", "", ""},
                      NobodyCase{"offline peer", kPeer, "对方当前不在线，消息未发送",
                                 "对方当前不在线，文件未发送"},
                      NobodyCase{"group alone", "group:g1", "群里暂无其他在线成员，消息未发送",
                                 "群里暂无其他在线成员，文件未发送"},
                      NobodyCase{"oneself", "me", "", ""}));

TEST_F(Compose, TextReachesAnOnlinePeer) {
    LoopbackSink peer;
    // The peer's port is the sink's, so the send makes a real connection over loopback and its
    // header line can be read back.
    addOnlinePeer(kPeer, "Bea", peer.port());
    g_currentConv = kPeer;
    ui_.input = "just for you";
    sendText();
    auto headers = peer.headers(1, 5s);
    ASSERT_EQ(headers.size(), 1u);
    JsonMap h = parseJson(headers[0]);
    EXPECT_EQ(h.get("text"), "just for you");
    EXPECT_EQ(h.get("mid"), g_msgs[0]->mid);
    EXPECT_EQ(lastToast(), "");
}

TEST_F(Compose, CopyAndSaveGoThroughTheHooks) {
    // The length of 7 keeps the zero byte inside the string; the copied text ends in front of it.
    copyTextW(std::string("abc\0def", 7));
    EXPECT_EQ(ui_.copied, "abc");
    EXPECT_EQ(lastToast(), "已复制");

    Msg m;
    m.kind = MsgKind::File;
    m.fileName = "../evil/name.txt";
    m.filePath = makeFile("source.txt", "payload");
    // savePath is still empty, and the hook returns it as the answer that means cancelled.
    saveFileAs(m);  // cancelled: nothing happens
    // Both slashes in the received name become underscores, so the proposed path stays directly in
    // the downloads folder.
    EXPECT_EQ(ui_.proposedSave, downloadsDir() + "/.._evil_name.txt");
    EXPECT_EQ(lastToast(), "已复制");

    ui_.savePath = home_.path() + "/copy.txt";
    // The old content is longer than the payload, so a tail left over from it would show in the
    // comparison.
    ASSERT_TRUE(writeFileAtomic(ui_.savePath, "old content, longer"));
    saveFileAs(m);
    EXPECT_EQ(readFileBytes(ui_.savePath), "payload");
    EXPECT_EQ(lastToast(), "已保存");

    // Source and target are one file here; emptying the target before reading would lose the
    // content.
    ui_.savePath = m.filePath;  // onto itself
    saveFileAs(m);
    EXPECT_EQ(readFileBytes(m.filePath), "payload");

    ui_.savePath = home_.path() + "/no/such/folder/x.txt";
    saveFileAs(m);
    EXPECT_EQ(lastToast(), "保存失败");
    // Neither the finished saves nor the failed one may leave a partial file directly in the home
    // folder.
    for (const auto& e : std::filesystem::directory_iterator(home_.path()))
        EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
}

}  // namespace
