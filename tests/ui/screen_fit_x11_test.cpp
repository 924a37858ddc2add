// Every window and dialog under a real window manager, at scales 1 and 1.5,
// on the screen PARLORA_TEST_SCREEN gives (CTest runs this on 1600 x 1000 and
// 1366 x 768) with a panel reserving the bottom: each opens inside the work
// area, every control in it can be clicked without maximizing, and the
// secondary windows open over the main window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QWindow>
#include <QtTest/QTest>
#include <memory>

#include "core/registries.h"
#include "media/call_state.h"
#include "settings/settings_dialog.h"
#include "tests/ui/main_test_support.h"
#include "tests/ui/x11_session.h"
#include "ui/about_dialog.h"
#include "ui/call_window.h"
#include "ui/diag_window.h"
#include "ui/forward_dialog.h"
#include "ui/gate.h"
#include "ui/group_dialog.h"
#include "ui/main_window.h"
#include "ui/tray.h"

namespace {

constexpr int kWaitMs = 10000;
constexpr int kPanel = 40;

X11Session* g_x = nullptr;

std::string screenSize() {
    const QByteArray size = qgetenv("PARLORA_TEST_SCREEN");
    return size.isEmpty() ? "1366x768" : size.toStdString();
}

// The controls a user clicks or types into.
bool isControl(QWidget* w) {
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
           qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QListWidget*>(w);
}

class ScreenFitX11 : public ::testing::TestWithParam<double> {
  protected:
    static void SetUpTestSuite() {
        if (g_x) return;
        g_x = new X11Session(screenSize());  // for the whole run: the application stays on it
        if (!g_x->error().empty()) return;
        qputenv("QT_QPA_PLATFORM", "xcb");
        ensureGuiApp();
        if (!g_x->addBottomPanel(kPanel)) return;
        (void)QTest::qWaitFor(
            [] { return workArea() != QGuiApplication::primaryScreen()->geometry(); }, kWaitMs);
    }
    void SetUp() override {
        if (!g_x->error().empty()) GTEST_SKIP() << "no test display: " << g_x->error();
        initTheme(GetParam());
        g_myCid = kOwnCid;
        g_myName.set("测试员");
        g_notify = false;
        ASSERT_EQ(workArea().height(),
                  QGuiApplication::primaryScreen()->geometry().height() - kPanel)
            << "the panel reserves no room";
        createMainWindow({});
        ASSERT_TRUE(QTest::qWaitForWindowExposed(g_main, kWaitMs));
    }
    void TearDown() override {
        if (!g_main) return;
        removeTrayIcon();
        destroyMainWindow();
        std::lock_guard lock(g_groupsMu);
        g_groups.clear();
    }
    static QRect workArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // Shows the window, waits until the window manager has framed it and
    // the place has settled, then checks that the frame lies in the work area
    // and that every control answers a click at its centre (scrolled into
    // view where the window scrolls).
    static void expectReachable(QWidget* window, const char* what) {
        SCOPED_TRACE(what);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !window->windowHandle()->frameMargins().isNull(); }, kWaitMs));
        QRect settled;
        (void)QTest::qWaitFor(
            [&] {
                const QRect now = window->frameGeometry();
                const bool same = now == settled;
                settled = now;
                QTest::qWait(100);
                return same && workArea().contains(now);
            },
            kWaitMs);  // returns as soon as it settled; a busy window manager takes a while
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(workArea().contains(frame))
            << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
            << frame.height() << " outside the work area " << workArea().width() << "x"
            << workArea().height();
        auto* scroll = window->findChild<QScrollArea*>();
        for (QWidget* control : window->findChildren<QWidget*>()) {
            if (!isControl(control) || !control->isVisibleTo(window)) continue;
            // A list's own scroll bars belong to the list.
            if (qobject_cast<QAbstractButton*>(control) &&
                qobject_cast<QAbstractScrollArea*>(control->parentWidget()->parentWidget()))
                continue;
            if (scroll && scroll->isAncestorOf(control)) {
                scroll->ensureWidgetVisible(control, 0, 0);
                QApplication::processEvents();
            }
            const QPoint centre = control->mapToGlobal(control->rect().center());
            const QString name = qobject_cast<QAbstractButton*>(control)
                                     ? static_cast<QAbstractButton*>(control)->text()
                                     : QString::fromLatin1(control->metaObject()->className());
            EXPECT_TRUE(workArea().contains(centre)) << name.toStdString() << " off the work area";
            QWidget* hit = window->childAt(window->mapFromGlobal(centre));
            EXPECT_TRUE(hit == control || (hit && control->isAncestorOf(hit)))
                << name.toStdString() << " is covered or cut off";
        }
    }
    // The window opened over the main window: its centre on the main window's frame.
    static void expectOverMain(QWidget* window) {
        EXPECT_TRUE(g_main->frameGeometry().contains(window->frameGeometry().center()))
            << "opened at " << window->frameGeometry().x() << "," << window->frameGeometry().y();
    }

    TempHome home_;
};

}  // namespace

TEST_P(ScreenFitX11, MainWindowAndGate) {
    expectReachable(g_main, "main window");
    EXPECT_LE(g_main->minimumSize().height(), workArea().height());

    EntryGate gate([] {}, [] {});
    expectReachable(&gate, "entry gate");
}

TEST_P(ScreenFitX11, Dialogs) {
    expectReachable(g_main, "main window");
    {
        GroupDialog create(g_main, createDialogModel());
        expectReachable(&create, "create group");
        expectOverMain(&create);
    }
    {
        const Group team = testGroup("g1", "周末徒步小分队", g_myCid, 6);
        {
            std::lock_guard lock(g_groupsMu);
            g_groups[team.gid] = team;
        }
        GroupDialogModel model;
        ASSERT_TRUE(manageDialogModel("group:" + team.gid, model));
        GroupDialog manage(g_main, std::move(model));
        expectReachable(&manage, "manage group");
    }
    {
        AboutDialog about(g_main);
        expectReachable(&about, "about");
    }
    {
        ForwardDialog forward(g_main, {});
        expectReachable(&forward, "forward");
    }
    {
        SettingsDialog settings(g_main);
        expectReachable(&settings, "settings, personal tab");
        settings.switchTab(1);
        expectReachable(&settings, "settings, data tab");
    }
}

TEST_P(ScreenFitX11, SecondaryWindowsOpenOverTheMainWindow) {
    expectReachable(g_main, "main window");
    auto* diag = new DiagWindow(g_main);
    expectReachable(diag, "network diagnostics");
    expectOverMain(diag);
    delete diag;
    for (bool video : {false, true}) {
        callSession().state = video ? CallState::InCall : CallState::RingingIn;
        CallWindow call(video);
        call.updateFromState();
        expectReachable(&call, video ? "video call" : "voice call");
        expectOverMain(&call);
    }
    callSession().reset();
}

INSTANTIATE_TEST_SUITE_P(Scales, ScreenFitX11, ::testing::Values(96.0, 144.0),
                         [](const auto& info) { return info.param == 96.0 ? "x1" : "x1_5"; });
