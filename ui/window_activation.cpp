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

}  // namespace

void hideKeepingPlace(QWidget* w) {
    g_placeOf = w;
    g_place = w->saveGeometry();
    w->hide();
}

void restorePlace(QWidget* w) {
    if (w->isVisible() || g_placeOf != w || g_place.isEmpty()) return;
    w->restoreGeometry(g_place);
}

void raiseForRequest(const StartupToken& token) {
    if (token.kind == StartupToken::Kind::Wayland) {
        // The Wayland shell takes the token from the environment on activation.
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token.value));
    }
    restoreMainWindow();
    if (token.kind != StartupToken::Kind::X11 || !g_main) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11) x11ActivateWithStartupId(x11->connection(), g_main->winId(), token.value);
}
