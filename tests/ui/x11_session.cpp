/*
 * Runs a separate X display with a window manager and a session bus as child processes, and reads
 * back from the X server what happens on it. The constructor starts Xvfb, connects to it, then
 * starts openbox and dbus-daemon, waiting for each before going on; the first failure is put into
 * error_ and ends the setup there. The tray, the bottom panel and the notification service are
 * added on request and need a completed setup. The queries share one connection, whose events are
 * drained in pollEvents and kept for serverTime and takeStartupMessages. The destructor closes the
 * connections before it stops the servers.
 */
#include "tests/ui/x11_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest/QTest>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/x11_atom.h"

namespace {

constexpr int kStartMs = 10000;

// Runs argv with its output discarded. With `readFd`, an argument "{fd}"
// becomes the write end of a pipe whose read end is returned there.
pid_t spawn(const std::vector<std::string>& argv, int* readFd = nullptr) {
    int fds[2] = {-1, -1};
    // On failure no child exists, and the -1 returned here is a value that stop() ignores.
    if (readFd && ::pipe(fds) != 0) return -1;
    std::vector<std::string> args = argv;
    for (std::string& a : args) {
        const size_t at = a.find("{fd}");
        // The marker may be part of an argument: with 5 as the write end, "--print-address={fd}"
        // becomes "--print-address=5".
        if (at != std::string::npos) a.replace(at, 4, std::to_string(fds[1]));
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // The write end stays open across exec, which is how the program gets to use the number it
        // was given.
        if (readFd) ::close(fds[0]);
        std::vector<char*> cargs;
        for (std::string& a : args) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        ::execvp(cargs[0], cargs.data());
        ::_exit(127);
    }
    // The parent must give up its copy of the write end, or reading would not see the end of the
    // pipe when the child dies early, for example after a failed exec.
    if (readFd) {
        ::close(fds[1]);
        *readFd = fds[0];
    }
    return pid;
}

// The first line the child writes on the pipe, within the start time.
std::string readLineFrom(int fd) {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        // Waiting 100 ms at a time lets the loop check its deadline even when the child stays
        // silent.
        if (::poll(&p, 1, 100) <= 0) continue;
        char c;
        // Reads one byte at a time up to the newline. If the pipe ends first, what has arrived so
        // far is returned, so a child that wrote nothing gives an empty line, which callers treat
        // as a failed start.
        if (::read(fd, &c, 1) != 1) break;
        if (c == '\n') break;
        line += c;
    }
    ::close(fd);
    return line;
}

// Waits for the child to end, so no zombie is left, and resets the pid so that a second call does
// nothing. The check at the top matters because kill() with 0 or -1 would signal a whole group of
// processes.
void stop(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

bool waitFor(const std::function<bool()>& done, int ms = kStartMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

bool FakeNotifications::handleMessage(const QDBusMessage& m, const QDBusConnection& bus) {
    // Returning false leaves other calls to Qt, which answers them with an error.
    if (m.member() != "Notify") return false;
    calls.push_back(m.arguments());
    // The call is stored first, so the ids count from 1; in the notification protocol 0 is not a
    // valid id.
    bus.send(m.createReply(QVariantList{uint(calls.size())}));
    return true;
}

X11Session::X11Session(const std::string& size) {
    // Checked up front so that the error names the missing program instead of a timeout. trayer is
    // not in the list: without it, startTray returns false.
    for (const char* tool : {"Xvfb", "openbox", "dbus-daemon"}) {
        if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0) {
            error_ = std::string(tool) + " is not installed";
            return;
        }
    }
    int fd = -1;
    // With -displayfd Xvfb picks a free display number itself and writes it to the pipe, so
    // sessions running side by side do not collide. The size gets the colour depth appended:
    // "1280x800" becomes "1280x800x24".
    xvfb_ = spawn({"Xvfb", "-displayfd", "{fd}", "-screen", "0", size + "x24", "-nolisten", "tcp"},
                  &fd);
    const std::string number = readLineFrom(fd);
    if (number.empty()) {
        error_ = "Xvfb did not start";
        return;
    }
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    conn_ = xcb_connect(display_.c_str(), nullptr);
    // xcb_connect returns an object even when it fails, so the error has to be asked for, and the
    // destructor still has to disconnect it.
    if (xcb_connection_has_error(conn_)) {
        error_ = "cannot connect to " + display_;
        return;
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
    clock_ = xcb_generate_id(conn_);
    // A window that is not mapped and serves as a clock: changing one of its properties brings
    // back an event with the server's time.
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, clock_, root_, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(conn_);

    wm_ = spawn({"openbox", "--sm-disable"});
    const xcb_atom_t check = x11Atom(conn_, "_NET_SUPPORTING_WM_CHECK");
    // A window manager sets this property on the root window once it is running. Waiting for it
    // keeps tests from opening windows that nobody manages yet.
    if (!waitFor([&] {
            auto* r = xcb_get_property_reply(
                conn_, xcb_get_property(conn_, 0, root_, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
            const bool up = r && xcb_get_property_value_length(r) > 0;
            std::free(r);
            return up;
        })) {
        error_ = "openbox did not start";
        return;
    }

    // --nofork keeps the daemon in the process that was spawned, so stop() ends the daemon itself.
    bus_ = spawn({"dbus-daemon", "--session", "--nofork", "--print-address={fd}"}, &fd);
    busAddress_ = readLineFrom(fd);
    if (busAddress_.empty()) {
        error_ = "dbus-daemon did not start";
        return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
}

X11Session::~X11Session() {
    if (server_) QDBusConnection::disconnectFromBus("x11-session-notifications");
    stopTray();
    // The clients go before the servers they talk to, and Xvfb goes last because openbox is
    // connected to it as well.
    if (conn_) xcb_disconnect(conn_);
    stop(wm_);
    stop(bus_);
    stop(xvfb_);
}

bool X11Session::registerNotificationService() {
    if (server_) return true;
    // A named connection of its own, so the fake service is reached over the bus like one in
    // another process.
    server_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        QString::fromStdString(busAddress_), "x11-session-notifications"));
    return server_->registerService("org.freedesktop.Notifications") &&
           server_->registerVirtualObject("/org/freedesktop/Notifications", &fake_);
}

void X11Session::unregisterNotificationService() {
    if (!server_) return;
    server_->unregisterObject("/org/freedesktop/Notifications");
    server_->unregisterService("org.freedesktop.Notifications");
    // Clearing the pointer lets registerNotificationService set the service up again later.
    server_.reset();
    QDBusConnection::disconnectFromBus("x11-session-notifications");
}

bool X11Session::startTray() {
    tray_ = spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                   "120", "--heighttype", "pixel", "--height", "24"});
    const xcb_atom_t sel = x11Atom(conn_, "_NET_SYSTEM_TRAY_S0");
    // A tray announces itself by owning this selection, where S0 stands for screen 0. Owning it
    // means that icons can dock.
    return waitFor([&] {
        auto* r =
            xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, sel), nullptr);
        const bool owned = r && r->owner != XCB_NONE;
        std::free(r);
        return owned;
    });
}

bool X11Session::addBottomPanel(int height) {
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    const int w = screen->width_in_pixels, h = screen->height_in_pixels;
    const xcb_window_t panel = xcb_generate_id(conn_);
    // The panel sits on the bottom edge: on a screen 800 high, a height of 40 puts it at y = 760.
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, panel, root_, 0, static_cast<int16_t>(h - height),
                      static_cast<uint16_t>(w), static_cast<uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t dock = x11Atom(conn_, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, panel, x11Atom(conn_, "_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &dock);
    // left, right, top, bottom, then the start and end of each edge's span.
    const uint32_t strut[12] = {0, 0, 0, static_cast<uint32_t>(height), 0, 0, 0, 0, 0, 0, 0,
                                static_cast<uint32_t>(w - 1)};
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, panel, x11Atom(conn_, "_NET_WM_STRUT_PARTIAL"),
                        XCB_ATOM_CARDINAL, 32, 12, strut);
    const xcb_atom_t workArea = x11Atom(conn_, "_NET_WORKAREA");
    auto reserved = [&] {
        auto* r = xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, root_, workArea, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        // The work area is x, y, width and height in 32-bit values, so 16 bytes are needed before
        // index 3 is read. For 800 and 40 the height has to become 760.
        const bool done = r && xcb_get_property_value_length(r) >= 16 &&
                          static_cast<const uint32_t*>(xcb_get_property_value(r))[3] ==
                              static_cast<uint32_t>(h - height);
        std::free(r);
        return done;
    };
    // On a busy machine openbox now and then leaves a freshly mapped panel
    // out of the work area for good; mapped again, it takes it in.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) xcb_unmap_window(conn_, panel);
        xcb_map_window(conn_, panel);
        xcb_flush(conn_);
        // Five attempts of three seconds each, so a failure is reported after about 15 seconds.
        if (waitFor(reserved, 3000)) return true;
    }
    return false;
}

void X11Session::stopTray() {
    stop(tray_);
}

uint32_t X11Session::wmState(xcb_window_t w) const {
    const xcb_atom_t state = x11Atom(conn_, "WM_STATE");
    auto* r =
        xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, w, state, state, 0, 2), nullptr);
    uint32_t value = 0;
    // The first of the two values is the state: 0 withdrawn, 1 normal, 3 iconic. A window without
    // the property gives 0 as well.
    if (r && xcb_get_property_value_length(r) >= 4)
        value = *static_cast<uint32_t*>(xcb_get_property_value(r));
    std::free(r);
    return value;
}

xcb_window_t X11Session::activeWindow() const {
    const xcb_atom_t active = x11Atom(conn_, "_NET_ACTIVE_WINDOW");
    auto* r = xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, root_, active, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t w = 0;
    if (r && xcb_get_property_value_length(r) >= 4)
        w = *static_cast<xcb_window_t*>(xcb_get_property_value(r));
    std::free(r);
    return w;
}

std::string X11Session::stringProperty(xcb_window_t w, const char* name) const {
    // The length is counted in units of four bytes, so at most 1024 bytes are read. A missing
    // property gives an empty string.
    auto* r = xcb_get_property_reply(
        conn_,
        xcb_get_property(conn_, 0, w, x11Atom(conn_, name), XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr);
    std::string value;
    if (r)
        value.assign(static_cast<const char*>(xcb_get_property_value(r)),
                     static_cast<size_t>(xcb_get_property_value_length(r)));
    std::free(r);
    return value;
}

uint32_t X11Session::serverTime() {
    // Cleared first so that an older event is not taken for the answer; 0 is also what the caller
    // gets if none arrives in time.
    lastTime_ = 0;
    const uint32_t value = 1;
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, clock_, XCB_ATOM_WM_NAME, XCB_ATOM_CARDINAL,
                        32, 1, &value);
    xcb_flush(conn_);
    waitFor([&] {
        pollEvents();
        return lastTime_ != 0;
    });
    return lastTime_;
}

std::vector<std::string> X11Session::takeStartupMessages() {
    pollEvents();
    // Hands over the finished messages and leaves the list empty. One that is still arriving stays
    // in pendingStartup_ for a later call.
    return std::exchange(startupMessages_, {});
}

void X11Session::pollEvents() {
    const xcb_atom_t begin = x11Atom(conn_, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = x11Atom(conn_, "_NET_STARTUP_INFO");
    while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
        // The top bit marks events sent by another client, as startup messages are. Without the
        // mask they would not match any type below.
        const uint8_t type = ev->response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY) {
            auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev);
            if (p->window == clock_) lastTime_ = p->time;
        } else if (type == XCB_CLIENT_MESSAGE) {
            auto* m = reinterpret_cast<xcb_client_message_event_t*>(ev);
            if (m->type == begin) pendingStartup_.clear();
            if (m->type == begin || m->type == more) {
                // The text comes in pieces of 20 bytes and ends at a zero byte: 45 characters take
                // three events, the last with 5 characters and the zero. What follows the zero is
                // padding and is skipped.
                for (uint8_t b : m->data.data8) {
                    if (b == 0) {
                        if (!pendingStartup_.empty()) startupMessages_.push_back(pendingStartup_);
                        pendingStartup_.clear();
                        break;
                    }
                    pendingStartup_ += static_cast<char>(b);
                }
            }
        }
        std::free(ev);
    }
}
