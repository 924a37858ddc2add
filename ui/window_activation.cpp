/*
 * Remembers one window's geometry and its maximized or full-screen flags, and puts them back when
 * it returns from hidden or minimized. Hiding saves both; minimizing saves only the flags.
 */
#include "ui/window_activation.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include "platform/x11_activation.h"
#include "ui/main_window.h"
#include "ui/tray.h"

namespace {

QPointer<QWidget> g_placeOf;
QByteArray g_place;
QPointer<QWidget> g_statesOf;
Qt::WindowStates g_states;

}  // namespace

namespace {
void rememberStates(QWidget* w) {
    g_statesOf = w;
    g_states = w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
}
Qt::WindowStates rememberedStates(const QWidget* w) {
    // There is a single slot, so a window other than the last one remembered gets no flags.
    return g_statesOf == w ? g_states : Qt::WindowStates();
}
}  // namespace

void hideKeepingPlace(QWidget* w) {
    g_placeOf = w;
    // Geometry and flags are read before hiding, while they still describe the window on screen.
    g_place = w->saveGeometry();
    rememberStates(w);
    w->hide();
}

void minimizeKeepingState(QWidget* w) {
    rememberStates(w);
    w->showMinimized();
}

void unminimize(QWidget* w) {
    if (!w->isMinimized()) return;
    // For example, minimized with a remembered maximized flag becomes just maximized.
    w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | rememberedStates(w));
}

void restorePlace(QWidget* w) {
    if (w->isVisible() || g_placeOf != w || g_place.isEmpty()) return;
    w->restoreGeometry(g_place);
    w->setWindowState(w->windowState() | rememberedStates(w));
}

void raiseForRequest(const StartupToken& token) {
    if (token.kind == StartupToken::Kind::Wayland) {
        // The Wayland shell takes the token from the environment on activation.
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token.value));
    }
    // The Wayland token must be in the environment before this call, while X11 activation follows
    // it and needs the main window's id.
    restoreMainWindow();
    if (token.kind != StartupToken::Kind::X11 || !g_main) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11) x11ActivateWithStartupId(x11->connection(), g_main->winId(), token.value);
}
