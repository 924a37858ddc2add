// The members of a message as its records name them. One table maps each
// field to its key and its text form; the chat header, the history line, the
// group snapshot and the node's events each list the fields they carry, in
// their own order, and read and write them through it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/entities.h"
#include "core/json.h"

enum class MsgField : uint8_t {
    Mid,
    Cid,
    Name,
    Kind,
    Text,
    FileName,
    FilePath,
    FileSize,
    QuoteName,
    QuoteText,
    QuoteId,
    Conv,
    Time,
    Av,
    GroupName,
    GroupOwner,
    GroupAnnounce,
    GroupId,
    GroupAllow,
    GroupPublic,
    GroupMembers,
    GroupNames,
};

// In the order of MsgField.
inline constexpr std::string_view kMsgFieldKeys[] = {
    "mid",        "cid",         "name",         "kind",       "text",          "fileName",
    "filePath",   "fileSize",    "quoteName",    "quoteText",  "quoteId",       "conv",
    "time",       "av",          "groupName",    "groupOwner", "groupAnnounce", "groupId",
    "groupAllow", "groupPublic", "groupMembers", "groupNames"};

constexpr std::string_view msgFieldKey(MsgField f) {
    return kMsgFieldKeys[static_cast<size_t>(f)];
}

using MsgFields = std::span<const MsgField>;

// Writes each field as records do: text up to a zero byte, numbers in
// decimal, flags "1" or "0", the kind as its text.
void writeMsgFields(JsonWriter& w, const Msg& m, MsgFields fields);
// Reads each field from `r` (a missing key reads as empty, 0 or false). Text
// passes the usual cleaning (toWide) unless `cleanUtf8` says it could change
// nothing.
void readMsgFields(const JsonMap& r, Msg& m, MsgFields fields, bool cleanUtf8 = false);
// Sets one field from its text form, as it is (a number that does not
// read as one leaves the field unchanged).
void setMsgField(Msg& m, MsgField f, std::string_view value);
// Each field as a key and its text form, for the node's events.
JsonPairs msgFieldPairs(const Msg& m, MsgFields fields);
