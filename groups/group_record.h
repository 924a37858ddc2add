// The group record: its wire and file object, member-list and names encodings,
// the groups file, and the snapshot a group message carries.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_file_read.h"
#include "core/entities.h"
#include "core/json.h"
#include "core/msg_fields.h"
#include "groups/group_action.h"

// The record of type "group" ("group_result" for a search answer).
// `extra` members follow "target" (the join request's name, a search
// answer's addressee and port).
std::string groupToJson(const Group& g, GroupAction action, const std::string& target,
                        const JsonPairs& extra = {});
Group groupFromJson(const JsonMap& m);
std::string groupMembersCsv(const Group& g);
std::string groupNamesEncoded(const Group& g);
// The inverse encodings: empty cids are skipped, a later name of a cid wins.
std::vector<std::string> decodeGroupMembers(std::string_view csv);
std::map<std::string, std::string> decodeGroupNames(std::string_view encoded);
bool groupHasMember(const Group& g, const std::string& cid);
// The snapshot of its group that a group message carries, in the chat
// header's order: each message field with the group record member it copies.
struct GroupSnapshotField {
    MsgField field;
    std::string_view groupKey;
};
inline constexpr GroupSnapshotField kGroupSnapshot[] = {
    {MsgField::GroupName, "name"},   {MsgField::GroupOwner, "owner"},
    {MsgField::GroupAllow, "allow"}, {MsgField::GroupMembers, "members"},
    {MsgField::GroupNames, "names"}, {MsgField::GroupAnnounce, "announce"},
    {MsgField::GroupId, "groupId"},  {MsgField::GroupPublic, "public"}};
// The members of the group record that a chat header's snapshot stands for.
JsonPairs snapshotGroupRecord(const std::string& gid, const JsonMap& header);
// For a group message: copies the local group into the snapshot fields.
void fillGroupSnapshot(Msg& msg);

// The groups file: one group object per line, in gid order.
std::string groupsFileText(const std::map<std::string, Group>& groups);
// Lines without a gid are skipped; a later line of a gid replaces an earlier one.
void applyGroupsFileText(std::string_view text, std::map<std::string, Group>& groups);
// Rewrites groups.txt through a temporary file; false when writing failed or
// the file could not be read at load.
bool saveGroups();
// Waits for a save under way on another thread (a group adopted from a
// message a moment ago) before the process ends.
void waitForGroupsSave();
// Start-up only, before any worker runs. A groups.txt that exists but cannot
// be read is returned, adds no group, and saveGroups leaves it alone until a
// later load reads it.
std::optional<UnreadableFile> loadGroups();
