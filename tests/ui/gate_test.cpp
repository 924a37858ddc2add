// The entry gate: refusing a blank name, the 20-character limit, entering.
#include "ui/gate.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QtTest/QTest>
#include <fstream>
#include <sstream>

#include "core/paths.h"
#include "core/registries.h"
#include "media/avatar.h"
#include "tests/ui/accessibility_support.h"
#include "tests/ui/main_test_support.h"
#include "ui/buttons.h"

namespace {

// Gives each test its own gate in a temporary home. gate_ and g_gate start as the same object.
// Entering leaves g_gate null, so from then on gate_ may dangle, and tests read only the counters,
// the globals and the settings file.
class GateTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensureGuiApp(); }
    void SetUp() override {
        // At 96 dpi the scale is 1, which the pixel positions in these tests depend on.
        initTheme(96);
        g_myCid = kOwnCid;
        // The name and the entering flag are globals that outlive a test, so they are reset both
        // here and in TearDown().
        g_myName.set("");
        g_enteringMain = false;
        // The first callback runs on entering and the second on leaving without entering. Counting
        // the calls also catches one that runs twice.
        gate_ = new EntryGate([this] { ++entered_; }, [this] { ++left_; });
        g_gate = gate_;
        gate_->show();
    }
    void TearDown() override {
        // Deletes through g_gate and not gate_, because a gate that has already gone leaves g_gate
        // null and must not be deleted again.
        if (g_gate) delete g_gate;
        g_gate = nullptr;
        // Carries out deletions queued with deleteLater() now, while home_ still exists, so that
        // no widget of this test lives on into the next.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_myName.set("");
        g_enteringMain = false;
    }
    std::string settingsFile() const {
        // A settings file that does not exist reads as an empty string, which the test for closing
        // without a name relies on.
        std::ifstream in(settingsPath());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    TempHome home_;
    EntryGate* gate_ = nullptr;
    int entered_ = 0;
    int left_ = 0;
};

TEST_F(GateTest, LayoutCentresTheCard) {
    EXPECT_EQ(gate_->size(), QSize(520, 640));
    // Card 360 x 480 at (80, 80); avatar centred 88 x 88 at card top + 92.
    EXPECT_EQ(gate_->avatarRect(), QRect(216, 172, 88, 88));
    // Box and button are both 280 wide and centred in the 360 card: 80 + (360 - 280) / 2 = 120.
    EXPECT_EQ(gate_->nameEdit()->geometry(), QRect(120, 332, 280, 44));
    EXPECT_EQ(gate_->enterButton()->geometry(), QRect(120, 410, 280, 48));
    EXPECT_EQ(gate_->nameEdit()->placeholderText(), "先起个名字");
    const QImage img = gate_->grab().toImage();
    // (5, 5) lies outside the card and (100, 100) inside it. The avatar is sampled 8 pixels in
    // from its corner, away from whatever is drawn in the middle.
    EXPECT_EQ(img.pixelColor(5, 5), colours::deepGreen);
    EXPECT_EQ(img.pixelColor(100, 100), colours::white);
    EXPECT_EQ(img.pixelColor(gate_->avatarRect().left() + 8, gate_->avatarRect().top() + 8),
              colours::deepGreen);  // the fallback tile
}

TEST_F(GateTest, TheNameCueShowsWhileTheEmptyBoxHasTheFocus) {
    QLineEdit* name = gate_->nameEdit();
    gate_->activateWindow();
    name->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }));
    // The cue is the only thing drawn in the box's middle band apart from the caret.
    auto inkIn = [&] {
        const QImage img = name->grab().toImage();
        int ink = 0;
        // Scans the middle third of the height, from 4 pixels in to just short of the centre,
        // which keeps clear of the frame. For the 280 x 44 box that is x 4 to 133 and y 14 to 28.
        for (int y = img.height() / 3; y < img.height() * 2 / 3; ++y)
            for (int x = 4; x < img.width() / 2 - 6; ++x)
                if (img.pixelColor(x, y).lightness() < 230) ++ink;
        return ink;
    };
    EXPECT_GT(inkIn(), 20) << "no cue while focused";
    // The counter-check: with the cue gone the count must fall to 0, so the pixels counted before
    // were the cue's.
    name->setPlaceholderText({});
    EXPECT_EQ(inkIn(), 0);
}

TEST_F(GateTest, BlankNameIsRefused) {
    for (const char* blank : {"", "   ", " \t "}) {
        QString shown;
        // Set up again for each blank and before the click, since the message box runs modally
        // inside it. Any other kind of window leaves shown empty and fails the check, while
        // close() still lets the click return.
        whenModalOpens([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) shown = box->text();
            w->close();
        });
        gate_->nameEdit()->setText(blank);
        QTest::mouseClick(gate_->enterButton(), Qt::LeftButton);
        EXPECT_EQ(shown, "先起个名字再进入") << '"' << blank << '"';
        EXPECT_EQ(entered_, 0);
        EXPECT_EQ(g_myName.get(), "");
    }
}

TEST_F(GateTest, PastedLongNameIsCutAndEnterKeyEnters) {
    // This character is one UTF-16 unit, so size() counts characters: 30 are pasted and 20 remain.
    QApplication::clipboard()->setText(QString(30, u'名'));
    gate_->nameEdit()->setFocus();
    gate_->nameEdit()->paste();
    EXPECT_EQ(gate_->nameEdit()->text().size(), 20);
    QTest::keyClick(gate_->nameEdit(), Qt::Key_Return);
    EXPECT_EQ(entered_, 1);
    EXPECT_EQ(g_myName.get(), QString(20, u'名').toStdString());
    // The newline in the search text matters: without it a saved name longer than 20 characters
    // would match too.
    EXPECT_NE(settingsFile().find("name=" + g_myName.get() + "\n"), std::string::npos);
    EXPECT_EQ(g_gate, nullptr);
    EXPECT_TRUE(g_enteringMain);
    EXPECT_EQ(left_, 0);  // closing the gate for the main window does not end the program
}

TEST_F(GateTest, NameIsTrimmed) {
    gate_->nameEdit()->setText("  小明 ");
    gate_->enter();
    EXPECT_EQ(g_myName.get(), "小明");
}

TEST_F(GateTest, ClosingWithoutANameWritesNoName) {
    gate_->close();
    EXPECT_EQ(g_myName.get(), "");
    EXPECT_EQ(settingsFile(), "");  // nothing saved
    EXPECT_EQ(entered_, 0);
    // Closing runs only the leaving callback, and runs it once.
    EXPECT_EQ(left_, 1);
}

}  // namespace

TEST_F(GateTest, TheAvatarAndItsHintOpenThePicker) {
    const QRect a = gate_->avatarRect();
    // QRect::bottom() and right() give the last pixel inside, so the edges are worked out from the
    // size: 172 + 88 = 260 and 216 + 88 = 304.
    const int bottom = a.top() + a.height(), right = a.left() + a.width();
    EXPECT_TRUE(gate_->opensAvatarPicker(a.center()));
    // The hint's area is wider than the tile, by 80 pixels on each side, and goes 40 below it.
    // Points at x 136 and 383 and at y 299 still hit, while x 135 and y 300 miss.
    EXPECT_TRUE(gate_->opensAvatarPicker(QPoint(a.left() - 80, bottom + 20)));
    EXPECT_TRUE(gate_->opensAvatarPicker(QPoint(right + 79, bottom + 39)));
    EXPECT_FALSE(gate_->opensAvatarPicker(QPoint(a.left() - 81, bottom + 20)));
    EXPECT_FALSE(gate_->opensAvatarPicker(QPoint(a.center().x(), bottom + 40)));
    EXPECT_FALSE(gate_->opensAvatarPicker(QPoint(5, 5)));
    QString title;
    whenModalOpens([&](QWidget* w) {
        title = w->windowTitle();
        w->close();
    });
    QTest::mouseClick(gate_, Qt::LeftButton, {}, a.center());
    EXPECT_EQ(title, "选择头像");
    EXPECT_FALSE(g_hasAvatar);  // cancelled
}

TEST_F(GateTest, APickedPictureShowsAndAnUnreadableOneWarns) {
    // Avatar state is global and the fixture does not reset it, so this test clears it before and
    // after.
    g_hasAvatar = false;
    avatarState().pictures.clear();
    const std::string junk = home_.path() + "/junk.png";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // chooseAvatar() reads it.
    std::ofstream(junk) << "not a picture";
    QString shown;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    whenModalOpens([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            shown = box->text();
            icon = box->icon();
        }
        w->close();
    });
    gate_->chooseAvatar(junk);
    EXPECT_EQ(shown, "这张图片读不了，换一张试试");
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_FALSE(g_hasAvatar);

    QImage red(400, 300, QImage::Format_RGB32);
    red.fill(Qt::red);
    const std::string path = home_.path() + "/red.png";
    ASSERT_TRUE(red.save(QString::fromStdString(path)));
    gate_->chooseAvatar(path);
    EXPECT_TRUE(g_hasAvatar);
    const QImage img = gate_->grab().toImage();
    // A picture filled with one colour shows red at the centre however it is cropped or scaled.
    // The loose bounds allow for small colour changes on the way.
    const QColor c = img.pixelColor(gate_->avatarRect().center());
    EXPECT_GT(c.red(), 200);
    EXPECT_LT(c.green(), 60);
    avatarState().pictures.clear();
    g_hasAvatar = false;
}

// The painted avatar tile is a button to a screen reader and a Tab stop to
// the keyboard; Enter in the name box still enters.
TEST_F(GateTest, TheAvatarTileIsAButtonThatTabAndEnterReach) {
    QAccessibleInterface* tile = accessibleChild(gate_, QAccessible::Button, "头像");
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(descriptionOf(tile), "点击上传头像（也可以用默认头像）");
    // Accessibility rectangles are in screen coordinates, hence the mapping from the gate's own.
    EXPECT_EQ(tile->rect(),
              QRect(gate_->mapToGlobal(gate_->avatarRect().topLeft()), gate_->avatarRect().size()));
    QString title;
    whenModalOpens([&](QWidget* w) {
        title = w->windowTitle();
        w->close();
    });
    press(tile);
    EXPECT_EQ(title, "选择头像");

    QApplication::setActiveWindow(gate_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(gate_));
    gate_->nameEdit()->setFocus();
    QTest::keyClick(gate_->nameEdit(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), gate_->enterButton());
    QTest::keyClick(gate_->enterButton(), Qt::Key_Tab);
    // The tile is painted and is no widget, so the gate itself holds the keyboard focus for it.
    // Only the accessible state tells that the tile is the focused part.
    ASSERT_EQ(QApplication::focusWidget(), gate_);
    EXPECT_TRUE(tile->state().focused);
    // Cleared so that the title seen next can only come from the picker opened by the Return key.
    title.clear();
    whenModalOpens([&](QWidget* w) {
        title = w->windowTitle();
        w->close();
    });
    QTest::keyClick(gate_, Qt::Key_Return);
    EXPECT_EQ(title, "选择头像");
    QApplication::setActiveWindow(gate_);  // back from the picker
    ASSERT_TRUE(QTest::qWaitForWindowActive(gate_));
    QTest::keyClick(gate_, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), gate_->nameEdit()) << "round again";
    EXPECT_FALSE(tile->state().focused);

    gate_->nameEdit()->setText("小明");
    QTest::keyClick(gate_->nameEdit(), Qt::Key_Return);
    EXPECT_EQ(entered_, 1) << "the name box's Enter enters, it opens no picker";
}
