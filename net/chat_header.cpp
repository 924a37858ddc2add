#include "net/chat_header.h"

#include "core/clock.h"
#include "core/registries.h"
#include "core/text.h"

bool kindHasBody(const std::string& kind) {
    return kind == "file" || kind == "photo" || kind == "voice";
}

std::pair<std::string, std::string> scopeOfConv(const std::string& conv) {
    if (conv == kPublicConv) return {"public", ""};
    if (isGroupConv(conv)) return {"group", groupIdOfConv(conv)};
    return {"private", conv};
}

std::string buildChatHeader(const Msg& msg) {
    auto [scope, to] = scopeOfConv(msg.conv);
    JsonWriter w;
    w.add("type", "chat")
        .add("cid", toUtf8(g_myCid))
        .add("name", toUtf8(g_myName.get()))
        .add("kind", toUtf8(msg.kind))
        .add("text", toUtf8(msg.text))
        .add("fileName", toUtf8(msg.fileName))
        .add("fileSize", msg.fileSize)
        .add("quoteName", toUtf8(msg.quoteName))
        .add("quoteText", toUtf8(msg.quoteText))
        .add("mid", toUtf8(msg.mid))
        .add("quoteId", toUtf8(msg.quoteId))
        .add("av", g_hasAvatar ? g_myAvVer.load() : int64_t{0})
        .add("scope", scope)
        .add("to", toUtf8(to))
        .add("groupName", toUtf8(msg.groupName))
        .add("groupOwner", toUtf8(msg.groupOwner))
        .addFlag("groupAllow", msg.groupAllow)
        .add("groupMembers", msg.groupMembers)
        .add("groupNames", msg.groupNames)
        .add("groupAnnounce", toUtf8(msg.groupAnnounce))
        .add("groupId", toUtf8(msg.groupId))
        .addFlag("groupPublic", msg.groupPublic);
    return std::move(w).finish();
}

Msg msgFromChatHeader(const JsonMap& h) {
    Msg m;
    m.cid = toWide(h.view("cid"));
    m.name = toWide(h.view("name"));
    m.kind = toWide(h.view("kind"));
    m.text = toWide(h.view("text"));
    m.fileName = toWide(h.view("fileName"));
    m.fileSize = h.getInt("fileSize");
    m.quoteName = toWide(h.view("quoteName"));
    m.quoteText = toWide(h.view("quoteText"));
    m.mid = toWide(h.view("mid"));
    if (m.mid.empty()) m.mid = makeMsgId();
    m.quoteId = toWide(h.view("quoteId"));
    m.av = h.getInt("av");
    m.time = nowTime();
    return m;
}
