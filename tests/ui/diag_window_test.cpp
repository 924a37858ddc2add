// The network diagnostics window, from the tray and from the users panel.
#include "ui/diag_window.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QtTest/QTest>

#include "core/autostart.h"
#include "core/events.h"
#include "tests/ui/main_test_support.h"
#include "ui/tray.h"

namespace {

// Each test here works on the window that the global g_diagWindow points to. A command or menu
// creates it, reportShown() waits for its report, and only then are its text and state checked.
class DiagWindowTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        openEventSink();
    }
    // Waits for the report the window asked for.
    bool reportShown() {
        // The null test comes first, so a window that never opened fails at once instead of being
        // dereferenced by the poll. Otherwise events keep running for up to 10000 ms until busy()
        // turns false.
        return g_diagWindow && QTest::qWaitFor([] { return !g_diagWindow->busy(); }, 10000);
    }
};

TEST_F(DiagWindowTest, TrayItemOpensTheWindowWithTheReport) {
    runTrayCommand(TrayCommand::Diagnostics);
    ASSERT_TRUE(reportShown());
    EXPECT_TRUE(g_diagWindow->isVisible());
    EXPECT_EQ(g_diagWindow->windowTitle(), "网络诊断");
    const QString text = g_diagWindow->text();
    for (const char* part : {"本机地址：10.77.0.11", "UDP 38765", "网卡", "lo", "提示"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();
    // A second request brings the same window forward.
    DiagWindow* first = g_diagWindow;
    runTrayCommand(TrayCommand::Diagnostics);
    EXPECT_EQ(g_diagWindow, first);
    ASSERT_TRUE(reportShown());
    g_diagWindow->close();
    // Polled for up to 2 s, because the pointer may be cleared only once the event loop has run
    // after close().
    EXPECT_TRUE(QTest::qWaitFor([] { return g_diagWindow == nullptr; }, 2000));
}

TEST_F(DiagWindowTest, UsersPanelMenuOpensIt) {
    QStringList items;
    // Set up before the event is sent: the menu runs modally inside sendEvent, so no later
    // statement could press its keys. Down highlights the first entry and Return triggers it.
    whenModalOpens([&](QWidget* w) {
        for (QAction* a : static_cast<QMenu*>(w)->actions()) items << a->text();
        QTest::keyClick(w, Qt::Key_Down);
        QTest::keyClick(w, Qt::Key_Return);
    });
    const QPoint belowTheRows(10, g_userList->height() - 10);  // rows offer their own item first
    // The event is built by hand, so it must carry the same point twice, in the list's own
    // coordinates and in screen coordinates.
    QContextMenuEvent ev(QContextMenuEvent::Mouse, belowTheRows,
                         g_userList->mapToGlobal(belowTheRows));
    QApplication::sendEvent(g_userList, &ev);
    EXPECT_EQ(items, QStringList{"网络诊断"});
    ASSERT_TRUE(reportShown());
    EXPECT_TRUE(g_diagWindow->isVisible());
    g_diagWindow->close();
}

TEST_F(DiagWindowTest, AutostartItemWritesAndRemovesTheEntry) {
    // The toggle below only proves something if the entry is absent at the start.
    ASSERT_FALSE(autostartEnabled());
    runTrayCommand(TrayCommand::Autostart);
    EXPECT_TRUE(autostartEnabled());
    // The same command flips the state, so the second run has to remove what the first one wrote.
    runTrayCommand(TrayCommand::Autostart);
    EXPECT_FALSE(autostartEnabled());
}

}  // namespace
