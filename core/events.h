// The event bus: the only way worker threads hand results to the window
// thread. Events posted by one thread arrive in the order they were posted.
// A payload belongs to the bus once posted; with no sink open yet, posting
// drops it (the unique_ptr frees it) and returns false.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "core/entities.h"

enum class EventKind {
    NewMessage = 1,
    UsersChanged,
    Progress,
    AvatarReady,
    Toast,
    GroupsChanged,
    Tray,
    CallSignal,
    VoiceRecorded,
};

using EventPayload =
    std::variant<std::monostate, std::unique_ptr<Msg>, std::unique_ptr<ProgressEvent>,
                 std::unique_ptr<AvatarEvent>, std::unique_ptr<std::string>,
                 std::unique_ptr<GroupNotice>, std::unique_ptr<CallSignal>,
                 std::unique_ptr<VoiceDone>, int>;

struct BusEvent {
    EventKind kind;
    EventPayload payload;
};

bool postEvent(BusEvent ev);

// What the window thread does with each event. The program fills in the
// handlers of its features at start-up; unset handlers drop the event.
struct EventHandlers {
    std::function<void(std::unique_ptr<Msg>)> newMessage;
    std::function<void()> usersChanged;
    std::function<void(std::unique_ptr<ProgressEvent>)> progress;
    std::function<void(std::unique_ptr<AvatarEvent>)> avatarReady;
    std::function<void(std::unique_ptr<std::string>)> toast;
    std::function<void(std::unique_ptr<GroupNotice>)> groupsChanged;  // notice may be null
    std::function<void(int)> tray;
    std::function<void(std::unique_ptr<CallSignal>)> callSignal;
    std::function<void(std::unique_ptr<VoiceDone>)> voiceRecorded;
};
extern EventHandlers g_eventHandlers;

// Opens the sink on the calling thread, which must run a Qt event loop and
// becomes the window thread. Until then every post is dropped.
void openEventSink();
bool eventSinkOpen();
// Any thread: runs `task` on the window thread, in order with the events the
// same thread posts; dropped (false) with no sink open.
bool runOnWindowThread(std::function<void()> task);
// Runs one event's handler on the window thread (also used by tests).
void dispatchEvent(BusEvent& ev);
