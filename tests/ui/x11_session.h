// A private X display for desktop tests that need a real window manager:
// Xvfb with openbox, a tray (trayer) on demand, and a session bus with a
// stand-in notification service. Each test executable that uses it creates
// one before the application object, so Qt connects to it.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Answers Notify calls and keeps their arguments.
class FakeNotifications : public QDBusVirtualObject {
  public:
    std::vector<QList<QVariant>> calls;
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override;
    QString introspect(const QString&) const override { return {}; }
};

class X11Session {
  public:
    // Starts everything on a screen of `size` ("WIDTHxHEIGHT"); `error()`
    // says what could not be started.
    explicit X11Session(const std::string& size = "1280x800");
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    const std::string& error() const { return error_; }
    const std::string& display() const { return display_; }
    xcb_connection_t* connection() const { return conn_; }
    xcb_window_t root() const { return root_; }
    FakeNotifications& notifications() { return fake_; }
    // Puts the stand-in notification service on the bus; needs the
    // application object.
    bool registerNotificationService();
    // Takes the stand-in service off the bus again (a desktop without one).
    void unregisterNotificationService();

    // A panel along the bottom edge that reserves `height` pixels: the work
    // area ends above it.
    bool addBottomPanel(int height);

    // A system tray appears (trayer) / goes away.
    bool startTray();
    void stopTray();

    // Reading the display as a window manager or pager would.
    uint32_t wmState(xcb_window_t w) const;  // 1 normal, 3 iconic, 0 none
    xcb_window_t activeWindow() const;
    std::string stringProperty(xcb_window_t w, const char* name) const;
    // The X server's time now, as a user action would carry it.
    uint32_t serverTime();
    // Start-up notification messages sent to the root window since the last call.
    std::vector<std::string> takeStartupMessages();

  private:
    void pollEvents();

    std::string error_;
    std::string display_;
    pid_t xvfb_ = -1, wm_ = -1, tray_ = -1, bus_ = -1;
    std::string busAddress_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t clock_ = 0;
    std::string pendingStartup_;
    std::vector<std::string> startupMessages_;
    uint32_t lastTime_ = 0;
    std::unique_ptr<QDBusConnection> server_;
    FakeNotifications fake_;
};
