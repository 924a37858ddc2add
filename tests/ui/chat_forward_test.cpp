// The forward dialog and the message boxes: the list, Enter, Escape, double
// click, the buttons, the heading, the Yes/No box's default and plain texts.
#include <QAbstractButton>
#include <QFileDialog>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "conversations/selection.h"
#include "core/toast.h"
#include "tests/ui/main_test_support.h"
#include "ui/dialogs.h"
#include "ui/forward_dialog.h"

namespace {

// The tests work in two ways. A ForwardDialog built over these targets is opened with show(),
// which does not block, then driven by events and asked for result() and chosenConv(). The
// functions that run a modal box block until it closes, so whenModalOpens() must register a
// handler beforehand; the handler checks the box and closes it from inside the call.
const std::vector<ForwardTarget> kTargets = {
    {"public", "公共广场"},
    {"group:g1", "群聊 · 周末爬山"},
    {kOwnCid, "我（我自己）"},
};

class ChatForwardTest : public ChatTest {
  protected:
    void press(QWidget* w, int key) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        // Sent directly to the widget, so the test needs neither an active window nor focus.
        QCoreApplication::sendEvent(w, &e);
    }
    QAbstractButton* buttonLabelled(QWidget* parent, const QString& label) {
        // The label must match exactly. Only buttons are searched, so the window title with the
        // same word as the forward button does not interfere.
        for (auto* b : parent->findChildren<QAbstractButton*>())
            if (b->text() == label) return b;
        return nullptr;
    }
};

TEST_F(ChatForwardTest, ListsTheTargetsWithTheFirstChosen) {
    ForwardDialog dlg(nullptr, kTargets);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("转发"));
    EXPECT_EQ(dlg.size(), QSize(420, 520));
    ASSERT_EQ(dlg.list()->count(), 3);
    EXPECT_EQ(dlg.list()->item(1)->text(), QStringLiteral("群聊 · 周末爬山"));
    EXPECT_EQ(dlg.list()->currentRow(), 0);
    // The list keeps 28 pixels on both sides and ends at 52 + 380 = 432, above the buttons at 520
    // - 66 = 454.
    EXPECT_EQ(dlg.list()->geometry(), QRect(28, 52, 420 - 56, 520 - 140));
}

TEST_F(ChatForwardTest, EnterForwardsToTheSelectedEntry) {
    ForwardDialog dlg(nullptr, kTargets);
    dlg.show();
    dlg.list()->setCurrentRow(1);
    // The key goes to the dialog and not to the list, so the dialog itself must look up the
    // current row.
    press(&dlg, Qt::Key_Return);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.chosenConv(), "group:g1");
}

TEST_F(ChatForwardTest, EscapeAndCancelCloseWithoutAChoice) {
    {
        ForwardDialog dlg(nullptr, kTargets);
        dlg.show();
        press(&dlg, Qt::Key_Escape);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_TRUE(dlg.chosenConv().empty());
    }
    ForwardDialog dlg(nullptr, kTargets);
    dlg.show();
    QAbstractButton* cancel = buttonLabelled(&dlg, QStringLiteral("取消"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->geometry(), QRect(420 - 116, 520 - 66, 104, 42));
    cancel->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(dlg.chosenConv().empty());
}

TEST_F(ChatForwardTest, ForwardButtonAndDoubleClickChoose) {
    {
        ForwardDialog dlg(nullptr, kTargets);
        dlg.show();
        dlg.list()->setCurrentRow(2);
        QAbstractButton* ok = buttonLabelled(&dlg, QStringLiteral("转发"));
        ASSERT_NE(ok, nullptr);
        // The button spans x = 188 to 292, which leaves 12 pixels before the cancel button at 304.
        EXPECT_EQ(ok->geometry(), QRect(420 - 232, 520 - 66, 104, 42));
        ok->click();
        EXPECT_EQ(dlg.chosenConv(), kOwnCid);
    }
    ForwardDialog dlg(nullptr, kTargets);
    dlg.show();
    QWidget* viewport = dlg.list()->viewport();
    // visualItemRect() is in viewport coordinates, which is why the events go to the viewport and
    // not to the list.
    const QPoint at = dlg.list()->visualItemRect(dlg.list()->item(1)).center();
    // A real double click arrives as these four events, with the double click in place of the
    // second press. Qt's item views compare it with the item pressed before, so the first press
    // cannot be left out.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        // On a release, the set of held buttons no longer includes the one being released.
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, at, viewport->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &e);
    }
    EXPECT_EQ(dlg.chosenConv(), "group:g1");
}

TEST_F(ChatForwardTest, NoEntryChosenDoesNothing) {
    // With no targets there is no current row, so Enter must neither close the dialog nor read an
    // entry.
    ForwardDialog dlg(nullptr, {});
    dlg.show();
    press(&dlg, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.chosenConv().empty());
}

TEST_F(ChatForwardTest, PaintsTheGreyBackgroundAndTheGreenButton) {
    ForwardDialog dlg(nullptr, kTargets);
    const QImage img = dlg.grab().toImage();
    EXPECT_EQ(img.pixelColor(5, 5), QColor(0xF7, 0xF7, 0xF7));
    // Ten pixels in from the left edge and at half the height of 42, the point shows the button's
    // fill and misses its centred label.
    EXPECT_EQ(img.pixelColor(420 - 232 + 10, 520 - 66 + 21), QColor(0x07, 0xC1, 0x60));
    EXPECT_EQ(img.pixelColor(420 - 116 + 10, 520 - 66 + 21), QColor(Qt::white));
    // Glyph shapes depend on the installed fonts, so the heading is proved by a count of dark
    // pixels and not by exact ones.
    int heading = 0;
    for (int x = 28; x < 300; ++x)
        for (int y = 18; y < 40; ++y) heading += img.pixelColor(x, y).lightness() < 120;
    EXPECT_GT(heading, 30);
}

TEST_F(ChatForwardTest, NothingMarkedOnlyToasts) {
    add("text", "没选", false);
    // No modal handler is registered: the toast has to come without a dialog, which would block
    // here.
    showForwardDialog(nullptr);
    EXPECT_EQ(statusTexts().toast, "先选择要转发的消息");
}

TEST_F(ChatForwardTest, ForwardsTheMarkedMessagesToTheChosenConversation) {
    Msg& picked = add("text", "转给自己", false);
    picked.selected = true;
    selectionState().active = true;
    whenModalOpens([](QWidget* w) {
        auto* dlg = dynamic_cast<ForwardDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        // showForwardDialog() builds its own list instead of using kTargets, so the row is found
        // by its label.
        for (int row = 0; row < dlg->list()->count(); ++row)
            if (dlg->list()->item(row)->text().contains(QStringLiteral("我自己")))
                dlg->list()->setCurrentRow(row);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(dlg, &enter);
    });
    // Filling the users after registering the handler is early enough, as the handler runs only
    // inside showForwardDialog().
    g_usersUi = {User{kOwnCid, "我", "127.0.0.1", 38766, 0, 0}};
    showForwardDialog(nullptr);
    // The original stays and the forwarded copy is added behind it.
    ASSERT_EQ(g_msgs.size(), 2u);
    EXPECT_EQ(g_msgs[1]->conv, kOwnCid);
    EXPECT_EQ(g_msgs[1]->text, "转给自己");
    EXPECT_EQ(statusTexts().toast, "已转发 1 条");
    EXPECT_FALSE(selectionState().active);
    // The user list is global and would otherwise carry over into later tests.
    g_usersUi.clear();
}

TEST_F(ChatForwardTest, YesNoBoxDefaultsToNo) {
    whenModalOpens([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Parlora"));
        EXPECT_EQ(box->text(), QStringLiteral("确定删除这条消息吗？"));
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->standardButton(box->defaultButton()), QMessageBox::No);
        // Yes takes an explicit click, which shows that the box can return true; the second box
        // gets only Enter and must return false.
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(askYesNoBox(nullptr, "确定删除这条消息吗？"));
    whenModalOpens([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &enter);
    });
    EXPECT_FALSE(askYesNoBox(nullptr, "确定删除这条消息吗？")) << "Enter takes the default";
}

TEST_F(ChatForwardTest, MessageBoxesShowTagsAsText) {
    // The tags would turn bold under Qt's automatic text detection, and the user would see a
    // different file name from the real one.
    const std::string text = "<b>报告.pdf</b> 不存在";
    const std::pair<const char*, std::function<void()>> boxes[] = {
        {"yes/no", [&] { askYesNoBox(nullptr, text); }},
        {"information", [&] { showInfoBox(nullptr, text); }},
        {"error", [&] { showErrorBox(nullptr, text); }},
    };
    for (const auto& [kind, open] : boxes) {
        // Starting from AutoText makes the check fail if the window that opens is not a message
        // box.
        Qt::TextFormat format = Qt::AutoText;
        whenModalOpens([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) format = box->textFormat();
            w->close();
        });
        // The handler fires inside this call, so the format it captured by reference is still
        // alive and is set by the time the call returns.
        open();
        EXPECT_EQ(format, Qt::PlainText) << kind;
    }
}

}  // namespace

namespace {

class ChatFileDialogTest : public ChatTest {};

TEST_F(ChatFileDialogTest, OpenDialogOffersPhotosOfEitherCaseAndReturnsTheChoice) {
    const std::string picked = home_.path() + "/IMG_0001.JPG";
    // The ExistingFiles mode accepts only files that are there, so a real picture is written
    // first. Its upper-case extension is what the *.JPG filter has to let through.
    QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString(picked), "JPG");
    whenModalOpens([&](QWidget* w) {
        auto* dlg = dynamic_cast<QFileDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("选择照片"));
        EXPECT_EQ(dlg->fileMode(), QFileDialog::ExistingFiles);
        ASSERT_EQ(dlg->nameFilters().size(), 2);
        EXPECT_TRUE(dlg->nameFilters()[0].contains(QStringLiteral("*.JPG")));
        EXPECT_EQ(dlg->nameFilters()[1], QStringLiteral("所有文件 (*)"));
        dlg->selectFile(QString::fromStdString(picked));
        // QFileDialog::accept() is protected, so it is called by name through the meta-object
        // system.
        QMetaObject::invokeMethod(dlg, "accept");
    });
    EXPECT_EQ(askOpenFilesDialog(nullptr, true), std::vector<std::string>{picked});
}

TEST_F(ChatFileDialogTest, SaveDialogStartsAtTheProposalAndCancelGivesNothing) {
    const std::string proposal = home_.path() + "/报告.pdf";
    whenModalOpens([&](QWidget* w) {
        auto* dlg = dynamic_cast<QFileDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("保存文件"));
        EXPECT_EQ(dlg->acceptMode(), QFileDialog::AcceptSave);
        // The option is phrased as a negative: false means that the dialog asks before it replaces
        // a file.
        EXPECT_FALSE(dlg->testOption(QFileDialog::DontConfirmOverwrite));
        ASSERT_FALSE(dlg->selectedFiles().isEmpty());
        EXPECT_EQ(dlg->selectedFiles()[0].toStdString(), proposal);
        dlg->reject();
    });
    // Cancelling gives an empty string and not the proposal, so a caller can tell it from a
    // choice.
    EXPECT_EQ(askSavePathDialog(nullptr, proposal), "");
}

}  // namespace
