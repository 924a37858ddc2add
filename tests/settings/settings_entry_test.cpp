// The main window's ways into the settings dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "core/registries.h"
#include "tests/core/temp_home.h"
#include "ui/chat_view.h"
#include "ui/main_paint.h"
#include "ui/main_window.h"
#include "ui/message_edit.h"
#include "ui/theme.h"
#include "ui/users_panel.h"

namespace {

// Reaches the settings command by two routes, the window's Settings control and a left press on
// the own avatar, and counts the calls in a lambda installed as that command. The press reads the
// avatar's place from a global, so layout and painting must come first.
TEST(SettingsEntry, SettingsButtonAndOwnAvatarOpenTheDialog) {
    // A process can hold only one QApplication, and it keeps referring to argc and argv, hence the
    // statics.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "settings_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    TempHome home;
    initTheme(96);
    g_myName.set("我");
    int opened = 0;
    setSettingsCommand([&] { ++opened; });
    createMainWindow({});
    g_main->resize(sc(1120), sc(740));
    g_main->layoutMain();
    g_main->grab();  // paints, which places the own avatar
    g_main->command(MainControl::Settings);
    EXPECT_EQ(opened, 1);
    const QPoint avatar = g_profileAvatarRect.center();
    QMouseEvent press(QEvent::MouseButtonPress, avatar, g_main->mapToGlobal(avatar), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(g_main, &press);
    EXPECT_EQ(opened, 2);
    // The counting lambda refers to the local opened, so it must not outlive this test.
    setSettingsCommand([] {});
    delete g_main;
    g_main = nullptr;
    g_chat = nullptr;
    g_edit = nullptr;
    g_userList = nullptr;
}

}  // namespace
