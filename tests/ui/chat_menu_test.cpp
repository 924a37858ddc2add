// The message menu: items by kind, what they do, and a menu whose message
// disappears while it is open.
#include "ui/chat_menu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include "conversations/compose.h"
#include "conversations/selection.h"
#include "core/toast.h"
#include "tests/ui/main_test_support.h"
#include "ui/chat_view.h"

namespace {

// Checks the message menu on three levels. The labels helper flattens the item list of a kind to
// "label:id" strings, applyMessageMenu is called directly with an id, and a real popup is driven
// through runMessageMenu or through mouse events sent to a ChatView. Results are read from lambdas
// put into g_ui and from the toast, composer quote and cursor state; the fixture puts the hooks
// back afterwards. A test that opens a popup must call chooseWhenOpen first, because the opening
// call does not return until the menu is done.
std::vector<std::string> labels(const Msg& m) {
    std::vector<std::string> out;
    for (const MessageMenuItem& item : messageMenuItems(m))
        out.push_back(item.id == kMenuSeparator ? "-" : item.label + ":" + std::to_string(item.id));
    return out;
}

// Picks the item with this label once the menu is up.
void chooseWhenOpen(const QString& label, std::function<void()> before = {}) {
    whenModalOpens([label, before](QWidget* w) {
        auto* menu = qobject_cast<QMenu*>(w);
        // A fatal assertion returns only from this lambda; the test body carries on with its own
        // checks.
        ASSERT_NE(menu, nullptr);
        // Runs while the menu is up and nothing is chosen yet, which is how a test changes the
        // store under an open menu.
        if (before) before();
        for (QAction* a : menu->actions())
            if (a->text() == label) {
                // Return triggers the active action, so the item has to be made active before the
                // key is sent.
                menu->setActiveAction(a);
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(menu, &enter);
                return;
            }
        // Without this a missing label would leave the menu open and the caller waiting. It comes
        // before FAIL because FAIL returns.
        menu->close();
        FAIL() << "no item " << label.toStdString();
    });
}

class ChatMenuTest : public ChatTest {};

TEST_F(ChatMenuTest, ItemsDependOnTheKind) {
    using V = std::vector<std::string>;
    // Shared ending of every kind tested here except the call record.
    const V tail{"-", "选择:5", "删除:7"};
    // Takes the head by value and appends the tail to that copy, so {引用:1, 复制:2} becomes five
    // entries ending in -, 选择:5, 删除:7.
    auto with = [&](V head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    EXPECT_EQ(labels(add("text", "t", false)), with({"引用:1", "复制:2"}));
    // The id stands for the action and the label for its wording: id 2 reads 复制 for text, 复制图片 for
    // a photo and 复制文件名 for a file.
    EXPECT_EQ(labels(add("photo", "", false)),
              with({"引用:1", "复制图片:2", "查看原图:3", "保存照片:4"}));
    EXPECT_EQ(labels(add("file", "", false)), with({"引用:1", "复制文件名:2", "保存文件:4"}));
    EXPECT_EQ(labels(add("voice", "3", false)), with({"引用:1", "播放语音:6", "保存语音:4"}));
    // A call record can only be deleted. With a single item there is no separator either.
    EXPECT_EQ(labels(add("call", "通话", false)), V{"删除:7"});
}

TEST_F(ChatMenuTest, CopyItemsPutTextOrTheFileNameOnTheClipboard) {
    std::vector<std::string> copied;
    g_ui.copyText = [&](const std::string& t) { copied.push_back(t); };
    // References from add() stay valid while more messages are stored, since g_msgs holds pointers
    // to separately allocated messages.
    Msg& text = add("text", "复制这句", false);
    Msg& file = add("file", "", false);
    file.fileName = "合同.docx";
    applyMessageMenu(text, kMenuCopy);
    applyMessageMenu(file, kMenuCopy);
    EXPECT_EQ(copied, (std::vector<std::string>{"复制这句", "合同.docx"}));
    EXPECT_EQ(statusTexts().toast, "已复制");
}

TEST_F(ChatMenuTest, CopyingAPhotoPutsItOnWhite) {
    QImage picture(30, 20, QImage::Format_ARGB32);
    // Blue under zero alpha tells two results apart: composited on white it gives (255, 255, 255),
    // while just dropping the alpha would leave blue.
    picture.fill(QColor(0, 0, 255, 0));  // fully transparent
    const std::string path = home_.path() + "/clear.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    Bitmap copied;
    g_ui.copyPicture = [&](const Bitmap& b) { copied = b; };
    Msg& photo = add("photo", "", false);
    photo.filePath = path;
    applyMessageMenu(photo, kMenuCopy);
    EXPECT_EQ(statusTexts().toast, "图片已复制");
    // Stops here when nothing was copied, as a null image has no pixel to read.
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(copied.pixelColor(5, 5), QColor(Qt::white));

    // No such file is written, so the picture cannot be loaded and the failure toast has to
    // replace the success one.
    Msg& unreadable = add("photo", "", false);
    unreadable.filePath = home_.path() + "/missing.jpg";
    applyMessageMenu(unreadable, kMenuCopy);
    EXPECT_EQ(statusTexts().toast, "复制图片失败");
}

TEST_F(ChatMenuTest, OpenPlayAndQuoteReachTheirFeatures) {
    std::string opened;
    int played = 0;
    g_ui.openExternally = [&](const std::string& p) { opened = p; };
    g_ui.playVoice = [&](const Msg&) { ++played; };
    Msg& photo = add("photo", "", false);
    photo.filePath = "/somewhere/pic.jpg";
    Msg& voice = add("voice", "4", false);
    applyMessageMenu(photo, kMenuOpen);
    applyMessageMenu(voice, kMenuPlay);
    EXPECT_EQ(opened, "/somewhere/pic.jpg");
    EXPECT_EQ(played, 1);
    applyMessageMenu(voice, kMenuQuote);
    EXPECT_TRUE(composerQuote().active);
    EXPECT_EQ(composerQuote().id, voice.mid);
    // The quote carries a placeholder for the kind, not the stored text "4".
    EXPECT_EQ(composerQuote().text, "[语音]");
    // The fixture's SetUp does not reset the composer quote, so it is cleared here to keep it out
    // of later tests.
    composerQuote().active = false;
}

TEST_F(ChatMenuTest, MenuRunsTheChosenItem) {
    std::string opened;
    g_ui.openExternally = [&](const std::string& p) { opened = p; };
    Msg& photo = add("photo", "", false);
    photo.filePath = "/somewhere/pic.jpg";
    QWidget owner;
    chooseWhenOpen(QStringLiteral("查看原图"));
    // The return value is the chosen id, and by then the action has already run.
    EXPECT_EQ(runMessageMenu(&photo, QPoint(100, 100), &owner), kMenuOpen);
    EXPECT_EQ(opened, "/somewhere/pic.jpg");
}

TEST_F(ChatMenuTest, MessageRemovedWhileTheMenuIsOpenIsLeftAlone) {
    std::string opened;
    g_ui.openExternally = [&](const std::string& p) { opened = p; };
    Msg* photo = &add("photo", "", false);
    photo->filePath = "/somewhere/pic.jpg";
    QWidget owner;
    // Takes ownership of the message once it has left g_msgs, where TearDown would no longer find
    // it. The message stays alive with its path, so acting on it by mistake would show up in
    // opened.
    std::unique_ptr<Msg> removed;
    chooseWhenOpen(QStringLiteral("查看原图"), [&] {
        // The preview cache has to forget the message before it is freed at the end of the test
        // body, which is earlier than TearDown.
        forgetPreview(g_msgs.back());
        removed.reset(g_msgs.back());
        g_msgs.pop_back();
    });
    // An item was chosen, yet the result is 0, because the message was no longer in the store when
    // the menu closed.
    EXPECT_EQ(runMessageMenu(photo, QPoint(100, 100), &owner), 0);
    EXPECT_TRUE(opened.empty());
}

TEST_F(ChatMenuTest, TheHoverButtonOpensTheMenu) {
    ChatView view(nullptr);
    view.resize(800, 600);
    Msg& text = add("text", "一句话", false);
    // Fills in menuRect; the point below is computed from it. One short message does not scroll,
    // so layout and view coordinates agree.
    view.layoutChat();
    const QPoint button(text.menuRect.left + 17, text.menuRect.top + 11);
    QMouseEvent move(QEvent::MouseMove, button, view.mapToGlobal(button), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // Hovers the row first, since the menu button belongs to the row under the mouse.
    QCoreApplication::sendEvent(&view, &move);
    std::vector<std::string> copied;
    g_ui.copyText = [&](const std::string& t) { copied.push_back(t); };
    chooseWhenOpen(QStringLiteral("复制"));
    QMouseEvent press(QEvent::MouseButtonPress, button, view.mapToGlobal(button), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &press);
    EXPECT_EQ(copied, std::vector<std::string>{"一句话"});
}

// A right click anywhere on a message's row opens the same menu as its "···".
TEST_F(ChatMenuTest, RightClickOpensTheMessageMenu) {
    ChatView view(nullptr);
    view.resize(800, 600);
    add("text", "第一句", false);
    // The second of two messages is clicked, so a menu that always took the first one would copy
    // the wrong text.
    Msg& second = add("text", "第二句", true);
    view.layoutChat();
    std::vector<std::string> copied;
    g_ui.copyText = [&](const std::string& t) { copied.push_back(t); };
    chooseWhenOpen(QStringLiteral("复制"));
    const QPoint onBubble(second.bubbleRect.left + 5, second.bubbleRect.top + 5);
    QContextMenuEvent right(QContextMenuEvent::Mouse, onBubble, view.mapToGlobal(onBubble));
    QCoreApplication::sendEvent(&view, &right);
    EXPECT_EQ(copied, std::vector<std::string>{"第二句"});
    // Outside every row, and in selection mode, nothing opens.
    int opened = 0;
    QTimer watch;  // closes any menu that opens by mistake, so the test cannot hang
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activePopupWidget()) {
            ++opened;
            w->close();
        }
    });
    // The timer needs a running event loop, and this part of the test starts none. A tick
    // therefore comes from the loop of a menu that did open.
    watch.start(10);
    const QPoint below(400, 590);
    QContextMenuEvent nowhere(QContextMenuEvent::Mouse, below, view.mapToGlobal(below));
    QCoreApplication::sendEvent(&view, &nowhere);
    selectionState().active = true;
    // The same event that opened the menu above; only the selection mode differs.
    QCoreApplication::sendEvent(&view, &right);
    selectionState().active = false;
    EXPECT_EQ(opened, 0);
}

// The pointing hand shows over what a click opens or plays, not over text.
TEST_F(ChatMenuTest, PointingHandOverClickableContent) {
    ChatView view(nullptr);
    view.resize(800, 600);
    Msg& text = add("text", "文字", false);
    Msg& file = add("file", "", false);
    file.fileName = "a.pdf";
    Msg& voice = add("voice", "3", true);
    view.layoutChat();
    auto cursorAt = [&](QPoint p) {
        QMouseEvent move(QEvent::MouseMove, p, view.mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
        return view.cursor().shape();
    };
    auto inside = [](const Rect& r) { return QPoint(r.left + 8, r.top + 8); };
    EXPECT_EQ(cursorAt(inside(text.bubbleRect)), Qt::ArrowCursor);
    EXPECT_EQ(cursorAt(inside(file.bubbleRect)), Qt::PointingHandCursor);
    EXPECT_EQ(cursorAt(inside(voice.bubbleRect)), Qt::PointingHandCursor);
    EXPECT_EQ(cursorAt(inside(text.menuRect)), Qt::PointingHandCursor);
    EXPECT_EQ(cursorAt(QPoint(18 + 5, file.rowTop + 5)), Qt::PointingHandCursor) << "avatar";
    // Comes after a run of hand cursors, so it also checks that the arrow is restored on empty
    // space.
    EXPECT_EQ(cursorAt(QPoint(400, 595)), Qt::ArrowCursor);
}

}  // namespace
