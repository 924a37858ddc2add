/*
 * Fills the function slots of g_ui, through which code such as the users list's timer reaches the
 * widgets without knowing them. installStartupHooks supplies only the file warning for the time
 * before there is a window; installUiHooks later replaces it and sets the rest.
 */
#include "ui/ui_hooks_install.h"

#include "core/registries.h"
#include "core/ui_hooks.h"
#include "ui/chat_view.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/message_edit.h"
#include "ui/theme.h"
#include "ui/toast_overlay.h"
#include "ui/tray.h"
#include "ui/users_panel.h"

// The lambdas hold `main` as a plain pointer, so they must not be called once the window is gone.
// g_userList is read when repaintUsers runs, not here, and must be set by then.
void installUiHooks(MainWindow* main) {
    g_ui.repaintMain = [main] { main->update(); };
    g_ui.repaintUsers = [main] {
        g_userList->refresh();
        main->updateTitle();  // unread counts change with the list's badges
    };
    g_ui.askAttention = [main] { main->askAttention(); };
    g_ui.layoutMain = [main] { main->layoutMain(); };
    g_ui.appInForeground = [] { return appInForeground(); };
    g_ui.notify = [](const std::string& title, const std::string& body) {
        showSystemNotification(title, body);
    };
    g_ui.notifyMessage = [](const std::string& title, const std::string& body,
                            const std::string& conv) { showSystemNotification(title, body, conv); };
    g_ui.showSelectBar = [main](bool, const std::string& caption) {
        main->setSelectCaption(qs(caption));
        main->layoutMain();
    };
    installDialogHooks(main);
    g_ui.warnAboutFile = [main](const std::string& text, const std::string&) {
        showWarningBox(main, text);
    };
    // Anything but an explicit Yes returns false.
    g_ui.askQuestion = [main](const std::string& text) {
        return plainMessageBox(main, QMessageBox::Question, "Parlora", qs(text),
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
    };
    // Must stay ahead of the toast hook below, which captures the g_ui.toastShown in force at that
    // moment and calls it first. Installed afterwards, the chat view's function would replace the
    // wrapper.
    installChatHooks(g_chat);
    installInputHooks(g_edit);
    // The chat view reads the toast out; while a dialog has the focus, the
    // toast shows over that dialog too.
    g_ui.toastShown = [main, announce = g_ui.toastShown](const std::string& text) {
        announce(text);
        if (QWidget* over = toastWindowBesidesMain(main)) showToastOver(over, qs(text));
    };
}

void installStartupHooks() {
    g_ui.warnAboutFile = [](const std::string& text, const std::string&) {
        showErrorBox(nullptr, text);
    };
}
