// The records every subsystem passes around.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/msg_kind.h"
#include "core/msg_text.h"
#include "platform/image.h"

// A text's measured size in the chat layout, with the box width and font
// generation it was measured for (boxWidth -1: not measured yet). A text on
// one line keeps its size in every box at least as wide.
struct TextExtent {
    int32_t boxWidth = -1;
    int32_t fontEpoch = 0;
    int32_t w = 0, h = 0;
    bool oneLine = false;
};

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

// The default conversation, one block for every message.
inline const MsgText& publicConv() {
    static const MsgText* t = new MsgText("public");
    return *t;
}

// One chat message. Text fields hold UTF-8 (MsgText: read them as strings;
// copies share the bytes). The preview `thumb` is shared: copies refer to the
// same picture and never own it (the store does).
struct Msg {
    MsgText cid;
    MsgText name;
    // The two flags sit in the kind's tail padding, so a named kind costs no
    // bytes over the text it replaced (a million stored messages).
    [[no_unique_address]] MsgKind kind;
    bool groupAllow = false;
    bool groupPublic = false;
    MsgText text;
    std::string filePath;  // a std::string: it goes to std::filesystem as it is
    MsgText fileName;
    int64_t fileSize = 0;
    MsgText quoteName;
    MsgText quoteText;
    MsgText time;
    MsgText mid;
    MsgText quoteId;
    MsgText conv = publicConv();
    MsgText groupName;
    MsgText groupOwner;
    MsgText groupAnnounce;
    MsgText groupId;
    MsgText groupMembers;  // member-list encoding, UTF-8 bytes
    MsgText groupNames;    // names encoding, UTF-8 bytes
    int64_t av = 0;
    const Bitmap* thumb = nullptr;
    bool selected = false;
    int32_t thumbW = 0;
    int32_t thumbH = 0;
    int32_t rowTop = 0;
    int32_t rowHeight = 0;
    Rect bubbleRect;
    Rect menuRect;
    Rect contentRect;
    Rect quoteRect;
    // The chat layout keeps these so a relayout measures only what changed
    // width; message texts never change once stored.
    TextExtent textExtent;
    TextExtent quoteExtent;
    // Given by the history when the message is first saved, so that a new
    // message at a freed one's address is never taken for it; 0 until then.
    uint64_t historySerial = 0;
    // Set on the last message the chat layout placed, to tell it from a new
    // message made later at the same address.
    uint64_t layoutStamp = 0;
};

// A peer as last announced by its hello.
struct User {
    std::string cid;
    std::string name;
    std::string ip;
    int32_t port = 0;
    int64_t av = 0;
    int64_t lastSeen = 0;  // monoSeconds() of its last hello
};

// A peer is online while its last hello is at most this old.
inline constexpr int64_t kOnlineSeconds = 10;
inline bool isOnline(const User& u, int64_t now) { return now - u.lastSeen <= kOnlineSeconds; }

struct Group {
    std::string gid;
    std::string name;
    std::string owner;
    std::string announce;
    std::string groupId;
    bool isPublic = false;
    std::vector<std::string> members;
    std::map<std::string, std::string> names;
    bool allow = false;
};

struct FoundGroup {
    Group group;
    std::string ip;
    int32_t port = 0;
};

struct SendJob {
    Msg msg;
    std::vector<User> targets;
};

// Event payloads handed from workers to the window thread.
struct ProgressEvent {
    std::string key;
    std::string label;
    int32_t percent = 0;
    bool active = false;
};

struct TransferRow {
    std::string key;
    std::string label;
    int32_t percent = 0;
};

struct AvatarEvent {
    std::string cid;
    std::string path;
    Bitmap picture;  // decoded by the poster; null when the file is no picture
};

struct GroupNotice {
    std::string gid;
    std::string text;
    bool removed = false;
};

struct CallSignal {
    std::string action;
    std::string cid;
    std::string name;
    std::string ip;
    int32_t audioPort = 0;
    int32_t port = 0;
    bool video = false;
    int32_t videoPort = 0;
    std::string callId;  // empty from copies of the original protocol
};

struct VoiceDone {
    std::string path;
    std::string fileName;
    std::string conv;
    int32_t seconds = 0;
};

// Conversation ids: "public", a peer's cid, or "group:" + gid.
inline constexpr const char* kPublicConv = "public";
inline constexpr const char* kGroupPrefix = "group:";
inline bool isGroupConv(const std::string& conv) { return conv.rfind(kGroupPrefix, 0) == 0; }
// The gid of a group conversation; empty for any other conversation.
inline std::string groupIdOfConv(const std::string& conv) {
    return isGroupConv(conv) ? conv.substr(6) : std::string();
}
inline std::string groupConv(const std::string& gid) { return kGroupPrefix + gid; }
inline bool isPrivateConv(const std::string& conv) {
    return conv != kPublicConv && !isGroupConv(conv);
}
