/*
 * Carries results and tasks from any thread to the window thread through Qt's event queue.
 * postEvent and runOnWindowThread wrap their argument in a QEvent and post it to the one
 * EventSink, whose event() runs on the thread that called openEventSink. There a bus event goes
 * through dispatchEvent to its handler in g_eventHandlers, while a task is simply called. The
 * handlers are read without a lock, so they have to be set before events flow or on the window
 * thread itself.
 */
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <atomic>

#include "core/events.h"

EventHandlers g_eventHandlers;

// Qt's event queue locks with primitives ThreadSanitizer cannot see; these
// tell it that handing an event over orders the poster's writes before the
// handler's reads, so a payload passed through the bus is not a race.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PARLORA_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(PARLORA_TSAN)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define HANDOFF_RELEASE(p) __tsan_release(p)
#define HANDOFF_ACQUIRE(p) __tsan_acquire(p)
#else
#define HANDOFF_RELEASE(p) static_cast<void>(p)
#define HANDOFF_ACQUIRE(p) static_cast<void>(p)
#endif

namespace {

const QEvent::Type kBusEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

const QEvent::Type kTaskEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Owns the payload while it is queued. Qt deletes a posted event after delivery, which frees
// whatever the handler did not take.
class BusQEvent : public QEvent {
  public:
    explicit BusQEvent(BusEvent ev) : QEvent(kBusEventType), bus(std::move(ev)) {}
    BusEvent bus;
};

class TaskQEvent : public QEvent {
  public:
    explicit TaskQEvent(std::function<void()> fn) : QEvent(kTaskEventType), task(std::move(fn)) {}
    std::function<void()> task;
};

class EventSink : public QObject {
  public:
    bool event(QEvent* e) override {
        HANDOFF_ACQUIRE(e);  // before the first read of the event
        if (e->type() == kBusEventType) {
            dispatchEvent(static_cast<BusQEvent*>(e)->bus);
            return true;
        }
        if (e->type() == kTaskEventType) {
            static_cast<TaskQEvent*>(e)->task();
            return true;
        }
        return QObject::event(e);
    }
};

std::atomic<EventSink*> g_sink{nullptr};

// Moves the payload out if it holds a T. Any other alternative gives null, which dispatchEvent
// drops for every kind that uses this except GroupsChanged.
template <typename T>
std::unique_ptr<T> take(EventPayload& p) {
    if (auto* ptr = std::get_if<std::unique_ptr<T>>(&p)) return std::move(*ptr);
    return nullptr;
}

template <typename Fn, typename... Args>
void callIfSet(const Fn& fn, Args&&... args) {
    // Calling an empty std::function would throw, so an unset handler is skipped and the caller's
    // unique_ptr frees the payload.
    if (fn) fn(std::forward<Args>(args)...);
}

}  // namespace

void openEventSink() {
    if (g_sink.load()) return;
    // A QObject belongs to the thread that creates it, and Qt delivers posted events there; this
    // makes the caller the window thread.
    g_sink.store(new EventSink);  // lives as long as the process
}

bool eventSinkOpen() {
    return g_sink.load() != nullptr;
}

bool postEvent(BusEvent ev) {
    EventSink* sink = g_sink.load();
    if (!sink) return false;
    auto* qev = new BusQEvent(std::move(ev));
    // Has to come before the post: afterwards the event belongs to Qt and may already be handled
    // and deleted.
    HANDOFF_RELEASE(qev);
    QCoreApplication::postEvent(sink, qev);
    return true;
}

bool runOnWindowThread(std::function<void()> task) {
    EventSink* sink = g_sink.load();
    if (!sink) return false;
    auto* qev = new TaskQEvent(std::move(task));
    HANDOFF_RELEASE(qev);
    QCoreApplication::postEvent(sink, qev);
    return true;
}

void dispatchEvent(BusEvent& ev) {
    auto& h = g_eventHandlers;
    switch (ev.kind) {
        case EventKind::NewMessage: {
            auto msg = take<Msg>(ev.payload);
            if (msg) callIfSet(h.newMessage, std::move(msg));
            break;
        }
        case EventKind::UsersChanged:
            callIfSet(h.usersChanged);
            break;
        case EventKind::Progress: {
            auto p = take<ProgressEvent>(ev.payload);
            if (p) callIfSet(h.progress, std::move(p));
            break;
        }
        case EventKind::AvatarReady: {
            auto a = take<AvatarEvent>(ev.payload);
            if (a) callIfSet(h.avatarReady, std::move(a));
            break;
        }
        case EventKind::Toast: {
            auto t = take<std::string>(ev.payload);
            if (t) callIfSet(h.toast, std::move(t));
            break;
        }
        case EventKind::GroupsChanged:
            // No null check here: without a notice the handler still learns that the groups
            // changed.
            callIfSet(h.groupsChanged, take<GroupNotice>(ev.payload));
            break;
        case EventKind::Tray: {
            const int* code = std::get_if<int>(&ev.payload);
            // A payload that is not an int reaches the handler as 0.
            callIfSet(h.tray, code ? *code : 0);
            break;
        }
        case EventKind::CallSignal: {
            auto s = take<CallSignal>(ev.payload);
            if (s) callIfSet(h.callSignal, std::move(s));
            break;
        }
        case EventKind::VoiceRecorded: {
            auto v = take<VoiceDone>(ev.payload);
            if (v) callIfSet(h.voiceRecorded, std::move(v));
            break;
        }
    }
}
