/*
 * Moves message fields between Msg, JSON records and key/value pairs through a table of member
 * pointers. The enum's number picks the row, and the caller's list sets which fields are handled
 * and in what order. The functions test the row's pointers in turn and treat a row with none set
 * as the kind. The enum, the key list and the rows must therefore change together, in the same
 * order.
 */
#include "core/msg_fields.h"

#include <charconv>
#include <iterator>

#include "core/text.h"

namespace {

// Where a field lives in Msg: exactly one of the members is set (none for
// the kind).
struct Member {
    // The null defaults matter: a row names one member, and the tests below rely on the others
    // being null.
    MsgText Msg::*text = nullptr;
    std::string Msg::*path = nullptr;
    int64_t Msg::*number = nullptr;
    bool Msg::*flag = nullptr;
};

// In the order of MsgField.
const Member kMembers[] = {{.text = &Msg::mid},           {.text = &Msg::cid},
                           {.text = &Msg::name},          {},
                           {.text = &Msg::text},          {.text = &Msg::fileName},
                           {.path = &Msg::filePath},      {.number = &Msg::fileSize},
                           {.text = &Msg::quoteName},     {.text = &Msg::quoteText},
                           {.text = &Msg::quoteId},       {.text = &Msg::conv},
                           {.text = &Msg::time},          {.number = &Msg::av},
                           {.text = &Msg::groupName},     {.text = &Msg::groupOwner},
                           {.text = &Msg::groupAnnounce}, {.text = &Msg::groupId},
                           {.flag = &Msg::groupAllow},    {.flag = &Msg::groupPublic},
                           {.text = &Msg::groupMembers},  {.text = &Msg::groupNames}};
// Catches a missing row, but not two rows swapped.
static_assert(std::size(kMembers) == std::size(kMsgFieldKeys));

const Member& memberOf(MsgField f) {
    return kMembers[static_cast<size_t>(f)];
}

// Without a zero byte, find gives npos and substr keeps the whole view; "ab\0cd" gives "ab".
std::string_view untilZero(std::string_view s) {
    return s.substr(0, s.find('\0'));
}

// A field's text form, as it is.
std::string textOf(const Msg& m, MsgField f) {
    const Member& at = memberOf(f);
    if (at.text) return m.*at.text;
    if (at.path) return m.*at.path;
    if (at.number) return std::to_string(m.*at.number);
    if (at.flag) return m.*at.flag ? "1" : "0";
    // The empty row lands here: only the kind has no member pointer.
    return std::string(m.kind.wire());
}

}  // namespace

void writeMsgFields(JsonWriter& w, const Msg& m, MsgFields fields) {
    for (MsgField f : fields) {
        const Member& at = memberOf(f);
        const std::string_view key = msgFieldKey(f);
        if (at.text)
            w.add(key, untilZero(m.*at.text));
        else if (at.path)
            w.add(key, untilZero(m.*at.path));
        else if (at.number)
            w.add(key, m.*at.number);
        else if (at.flag)
            w.addFlag(key, m.*at.flag);
        else
            w.add(key, untilZero(m.kind.wire()));
    }
}

void readMsgFields(const JsonMap& r, Msg& m, MsgFields fields, bool cleanUtf8) {
    const auto text = [cleanUtf8](std::string_view v) {
        return cleanUtf8 ? std::string(v) : toWide(v);
    };
    for (MsgField f : fields) {
        const Member& at = memberOf(f);
        const std::string_view key = msgFieldKey(f);
        // Every listed field is assigned, so a key missing from the record clears what `m` held. A
        // missing kind becomes Unknown, not the default Text, and a flag is true only for exactly
        // "1".
        if (at.text)
            m.*at.text = text(r.view(key));
        else if (at.path)
            m.*at.path = text(r.view(key));
        else if (at.number)
            m.*at.number = r.getInt(key);
        else if (at.flag)
            m.*at.flag = r.view(key) == "1";
        else
            m.kind = MsgKind::fromWire(text(r.view(key)));
    }
}

void setMsgField(Msg& m, MsgField f, std::string_view value) {
    const Member& at = memberOf(f);
    // Unlike getInt, from_chars skips no blanks and takes no plus sign: "12x" stores 12, while "
    // 5" or a number too large for int64_t keeps the old value.
    if (at.text)
        m.*at.text = value;
    else if (at.path)
        m.*at.path = std::string(value);
    else if (at.number)
        std::from_chars(value.data(), value.data() + value.size(), m.*at.number);
    else if (at.flag)
        m.*at.flag = value == "1";
    else
        m.kind = MsgKind::fromWire(value);
}

// Text keeps its zero bytes here, where writeMsgFields would cut it.
JsonPairs msgFieldPairs(const Msg& m, MsgFields fields) {
    JsonPairs out;
    out.reserve(fields.size());
    for (MsgField f : fields) out.emplace_back(msgFieldKey(f), textOf(m, f));
    return out;
}
