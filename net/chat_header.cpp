/*
 * Writes a message as the JSON header a peer receives and reads a parsed header back into a
 * message. Writing takes the sender's identity and avatar version from the globals and derives
 * scope and target from the conversation id. Reading copies the listed fields alone and leaves the
 * conversation to the caller.
 */
#include "net/chat_header.h"

#include "core/clock.h"
#include "core/msg_fields.h"
#include "core/registries.h"
#include "core/text.h"
#include "groups/group_record.h"

namespace {

// What the header carries of the message itself, after the sender.
constexpr MsgField kBodyFields[] = {MsgField::Kind,     MsgField::Text,      MsgField::FileName,
                                    MsgField::FileSize, MsgField::QuoteName, MsgField::QuoteText,
                                    MsgField::Mid,      MsgField::QuoteId};
// What a receiver takes from it.
constexpr MsgField kReceivedFields[] = {
    MsgField::Cid,      MsgField::Name,     MsgField::Kind,      MsgField::Text,
    MsgField::FileName, MsgField::FileSize, MsgField::QuoteName, MsgField::QuoteText,
    MsgField::Mid,      MsgField::QuoteId,  MsgField::Av};

}  // namespace

std::pair<std::string, std::string> scopeOfConv(const std::string& conv) {
    if (conv == kPublicConv) return {"public", ""};
    if (isGroupConv(conv)) return {"group", groupIdOfConv(conv)};
    // An id that is neither public nor a group falls through to here and is itself the target.
    return {"private", conv};
}

std::string buildChatHeader(const Msg& msg) {
    auto [scope, to] = scopeOfConv(msg.conv);
    JsonWriter w;
    w.add("type", "chat").add("cid", toUtf8(g_myCid)).add("name", toUtf8(g_myName.get()));
    writeMsgFields(w, msg, kBodyFields);
    w.add("av", g_hasAvatar ? g_myAvVer.load() : int64_t{0})
        .add("scope", scope)
        .add("to", toUtf8(to));
    for (const GroupSnapshotField& s : kGroupSnapshot) writeMsgFields(w, msg, {&s.field, 1});
    return std::move(w).finish();
}

Msg msgFromChatHeader(const JsonMap& h) {
    Msg m;
    readMsgFields(h, m, kReceivedFields);
    if (m.mid.empty()) m.mid = makeMsgId();
    // The time is the local clock on arrival, so a sender's wrong clock has no effect on it.
    m.time = nowTime();
    return m;
}
