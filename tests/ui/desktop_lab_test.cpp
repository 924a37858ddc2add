// The desktop program in one lab host, a headless node in another: a message
// from the node shows as a bubble and raises the unread badge, a file's
// progress row appears and ends, a reply typed in the window reaches the
// node, and so does a picture pasted into the input box, as a photo.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QBuffer>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QtTest/QTest>
#include <filesystem>

#include "app/feature_wiring.h"
#include "app/startup.h"
#include "conversations/store.h"
#include "core/clock.h"
#include "core/events.h"
#include "core/files.h"
#include "core/registries.h"
#include "core/settings.h"
#include "core/toast.h"
#include "storage/history.h"
#include "tests/lab/lab.h"
#include "tests/ui/main_test_support.h"
#include "ui/buttons.h"
#include "ui/desktop_start.h"

using namespace std::chrono_literals;

namespace {

// Moves the calling (window) thread into the lab host for good, so every
// socket and thread the program makes lives there.
bool joinHost(const Lab& lab, int host) {
    const int fd = ::open(("/run/netns/" + lab.ns(host)).c_str(), O_RDONLY | O_CLOEXEC);
    const bool joined = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) ::close(fd);
    return joined;
}

bool waitUntil(const std::function<bool()>& done, int ms) {
    return QTest::qWaitFor(done, ms);
}

const Msg* storedWithText(const std::string& text) {
    for (const Msg* m : g_msgs)
        if (m->text == text) return m;
    return nullptr;
}

}  // namespace

TEST(DesktopLab, MessagesFilesAndRepliesBetweenWindowAndNode) {
    LAB_REQUIRED();
    ensureGuiApp();
    Lab lab(2);
    ASSERT_TRUE(joinHost(lab, 0));
    TempHome home;
    static char name[] = "parlora";
    char* argv[] = {name, nullptr};
    ASSERT_TRUE(runStartup(1, argv, [] {}));
    g_myName.set("桌面");
    saveSettings();
    wireFeatures();
    std::vector<ProgressEvent> progress;  // every progress event the window saw
    g_eventHandlers.progress = [&, prev = g_eventHandlers.progress](auto ev) {
        progress.push_back(*ev);
        prev(std::move(ev));
    };
    startDesktop({[] { startSession(); }, [] { onTimerTick(); }});
    ASSERT_NE(g_main, nullptr);
    g_main->resize(1120, 740);

    LabNode node(lab, 1, "节点");
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const User& u : g_usersUi)
                if (u.cid == node.cid()) return true;
            return false;
        },
        8000))
        << "the node never showed in the users panel";
    ASSERT_TRUE(node.waitFor(
        [](const Event& e) { return e.view("event") == "users" && e.getInt("count") == 1; }, 8s))
        << "the node never heard the window";

    // Looking at the own conversation, a message in the square counts as unread.
    g_currentConv = g_myCid;
    g_main->layoutMain();
    node.send({{"cmd", "send"}, {"conv", "public"}, {"text", "你好，桌面"}});
    ASSERT_TRUE(waitUntil([] { return storedWithText("你好，桌面") != nullptr; }, 5000));
    EXPECT_EQ(g_unread["public"], 1);
    const QImage list = g_userList->grab().toImage();
    const int w = g_userList->contentWidth();
    EXPECT_EQ(list.pixelColor(w - 12 - 4, 29), colours::badge) << "unread badge on the square";

    g_userList->refresh();
    QTest::mouseClick(g_userList, Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
    ASSERT_EQ(g_currentConv, kPublicConv);
    EXPECT_EQ(g_unread["public"], 0);
    const Msg* shown = storedWithText("你好，桌面");
    ASSERT_NE(shown, nullptr);
    const QImage chat = g_chat->grab().toImage();
    const QRect bubble(shown->bubbleRect.left, shown->bubbleRect.top - g_chat->scrollOffset(),
                       shown->bubbleRect.width(), shown->bubbleRect.height());
    EXPECT_EQ(chat.pixelColor(bubble.left() + 4, bubble.center().y()), colours::white)
        << "the node's text as someone else's white bubble";

    // A file large enough for a progress row on the receiving side.
    const std::string body(48 << 20, 'p');
    const std::string path = node.root() + "/大文件.bin";
    ASSERT_TRUE(writeFileAtomic(path, body));
    node.send({{"cmd", "sendfile"}, {"conv", "public"}, {"path", path}, {"photo", "0"}});
    ASSERT_TRUE(waitUntil(
        [] {
            for (const Msg* m : g_msgs)
                if (m->fileName == "大文件.bin") return true;
            return false;
        },
        20000));
    bool rowShown = false, rowEnded = false;
    for (const ProgressEvent& ev : progress) {
        if (ev.key.rfind("recv:", 0) != 0) continue;
        rowShown |= ev.active;
        rowEnded |= !ev.active;
    }
    EXPECT_TRUE(rowShown);
    EXPECT_TRUE(rowEnded);
    EXPECT_TRUE(statusTexts().transfers.empty());
    EXPECT_FALSE(g_main->button(MainControl::CancelAll)->isVisible());

    // The reply, typed into the window and sent with the button.
    const size_t mark = node.eventCount();
    QInputMethodEvent typed;  // as an input method commits Chinese text
    typed.setCommitString("收到，谢谢");
    QApplication::sendEvent(g_edit, &typed);
    QTest::mouseClick(g_main->button(MainControl::Send), Qt::LeftButton);
    const auto reply = node.waitFor(
        [](const Event& e) {
            return e.view("event") == "message" && e.view("text") == "收到，谢谢";
        },
        5s, mark);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->get("name"), "桌面");
    EXPECT_EQ(g_ui.inputText(), "");

    // A picture pasted into the input box (as a screenshot tool leaves it on
    // the clipboard), confirmed once, arrives at the node as a photo.
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(0x20, 0x90, 0xD0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    QMimeData clip;
    clip.setData("image/png", png);
    whenModalOpens([](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) box->button(QMessageBox::Yes)->click();
    });
    const size_t beforePaste = node.eventCount();
    g_edit->insertFromMimeData(&clip);
    // The window's side runs from its event loop: the file written, the
    // question answered, the photo stored and handed to delivery.
    ASSERT_TRUE(
        waitUntil([] { return !g_msgs.empty() && g_msgs.back()->kind == MsgKind::Photo; }, 10000));
    const auto photo = node.waitFor(
        [](const Event& e) { return e.view("event") == "message" && e.view("kind") == "photo"; },
        10s, beforePaste);
    ASSERT_TRUE(photo.has_value());
    EXPECT_EQ(photo->get("name"), "桌面");
    EXPECT_EQ(photo->getInt("fileSize"), png.size());
    EXPECT_EQ(QImage(qs(photo->get("filePath"))).size(), QSize(320, 200));
    EXPECT_EQ(g_ui.inputText(), "") << "the picture did not turn into text";

    clearAllMessages();
    flushHistory();
    delete g_main;
    g_main = nullptr;
    g_chat = nullptr;
    g_edit = nullptr;
    g_userList = nullptr;
    g_running = false;
}
