// Qt's own dialogs speak Chinese, pickers open where the user keeps such
// files, and menus highlight in the program's green.
#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest/QTest>

#include "tests/ui/chat_test_support.h"
#include "ui/desktop_look.h"
#include "ui/dialogs.h"

namespace {

// The tests call the look and picker functions directly and check results a user would see: button
// labels, start folders and painted pixels. The GUI application is brought up once for the suite,
// since widgets need one, while the home folder member is built again with each test object. What
// the picker functions remember lives outside the fixture, so the test that uses them clears it at
// both ends.
class DesktopLookTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensureGuiApp(); }
    TempHome home_;
};

TEST_F(DesktopLookTest, StandardButtonsAreChinese) {
    ASSERT_TRUE(installChineseQtTexts()) << "Qt's Chinese catalogue (qt6-translations-l10n)";
    QMessageBox box(QMessageBox::Information, "Parlora", "文本", QMessageBox::Ok);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    QMessageBox question(QMessageBox::Warning, "Parlora", "文本", QMessageBox::Yes | QMessageBox::No);
    // Qt's Chinese labels for these two may carry a shortcut letter after the word, as in 是(&Y),
    // so only the beginning is compared.
    EXPECT_TRUE(question.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("是")));
    EXPECT_TRUE(question.button(QMessageBox::No)->text().startsWith(QStringLiteral("否")));
}

TEST_F(DesktopLookTest, PickersStartInPicturesHomeOrTheLastFolder) {
    const QString home = QDir::homePath();
    rememberPickerFolder(true, {});
    rememberPickerFolder(false, {});
    EXPECT_EQ(pickerStartFolder(true), home) << "no pictures folder yet";
    ASSERT_TRUE(QDir(home).mkpath("Pictures"));
    EXPECT_EQ(pickerStartFolder(true), home + "/Pictures");
    EXPECT_EQ(pickerStartFolder(false), home);
    ASSERT_TRUE(QDir(home).mkpath("work/报告"));
    rememberPickerFolder(false, home + "/work/报告");
    EXPECT_EQ(pickerStartFolder(false), home + "/work/报告");
    EXPECT_EQ(pickerStartFolder(true), home + "/Pictures") << "each kind keeps its own";
    // This folder is never created, so the remembered path fails to exist and the answer falls
    // back to the home folder.
    rememberPickerFolder(false, home + "/gone");
    EXPECT_EQ(pickerStartFolder(false), home) << "a folder that went away";
    rememberPickerFolder(false, {});
}

TEST_F(DesktopLookTest, MenusHighlightInTheBrandGreen) {
    installMenuHighlight();
    QMenu menu;
    QAction* first = menu.addAction("引用");
    menu.addAction("复制");
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    menu.setActiveAction(first);
    const QImage img = menu.grab().toImage();
    const QRect item = menu.actionGeometry(first);
    // The count runs along one pixel row through the middle of the item. The label interrupts the
    // highlight there, so more than half is enough: an item 100 pixels wide needs at least 51
    // green ones.
    int green = 0;
    for (int x = item.left(); x < item.right(); ++x)
        if (img.pixelColor(x, item.center().y()) == colours::brandGreen) ++green;
    EXPECT_GT(green, item.width() / 2);
    menu.close();
}

}  // namespace
