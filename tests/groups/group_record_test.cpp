/*
 * Pins down the text form of a group and its ways in and out: the JSON record, the groups file
 * with one record a line, and the snapshot that travels in a chat header. Most tests write a
 * group, read it back and compare. They use plain TEST without the group fixture, so each one that
 * fills g_groups also empties it before it ends.
 */
#include "groups/group_record.h"

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/paths.h"
#include "core/registries.h"
#include "net/chat_header.h"
#include "tests/core/temp_home.h"

namespace {

// The values are awkward on purpose: quotes and line breaks in the texts, the list separators ","
// ";" and "=" inside a name, an empty name, one that is not ASCII, and "dddd" with a name but no
// membership. The two flags differ, so mixing them up would show.
Group sampleGroup() {
    Group g;
    g.gid = "g65f0a1b2c3d4";
    g.name = "Team \"A\"";
    g.owner = "aaaa";
    g.announce = "line one\nline two";
    g.groupId = "12345678";
    g.isPublic = true;
    g.members = {"aaaa", "bbbb", "cccc"};
    g.names = {{"aaaa", "Li"}, {"bbbb", "a,b;c=d\"e\nf"}, {"cccc", ""}, {"dddd", "中文"}};
    g.allow = false;
    return g;
}

}  // namespace

TEST(GroupRecord, ObjectIsByteExact) {
    Group g;
    g.gid = "g1";
    g.name = "N";
    g.owner = "aa";
    g.groupId = "10000001";
    g.allow = true;
    g.members = {"aa", "bb"};
    // Names are written as hex, so "Li" becomes 4c69 and an empty name leaves "aa=". The map sorts
    // by cid, which puts aa before bb although bb is given first; members keep their own order.
    g.names = {{"bb", "Li"}, {"aa", ""}};
    EXPECT_EQ(
        groupToJson(g, GroupAction::State, "t1"),
        R"({"type":"group","action":"state","gid":"g1","name":"N","owner":"aa","announce":"",)"
        R"("allow":"1","groupId":"10000001","public":"0","members":"aa,bb","names":"aa=;bb=4c69","target":"t1"})");
}

TEST(GroupRecord, RoundTripKeepsEveryField) {
    const Group g = sampleGroup();
    // The name of "bbbb" contains the separators of the names list and survives only because it is
    // encoded as hex.
    Group back = groupFromJson(parseJson(groupToJson(g, GroupAction::Invite, "x")));
    EXPECT_EQ(back.gid, g.gid);
    EXPECT_EQ(back.name, g.name);
    EXPECT_EQ(back.owner, g.owner);
    EXPECT_EQ(back.announce, g.announce);
    EXPECT_EQ(back.groupId, g.groupId);
    EXPECT_EQ(back.isPublic, g.isPublic);
    EXPECT_EQ(back.allow, g.allow);
    EXPECT_EQ(back.members, g.members);
    EXPECT_EQ(back.names, g.names);
}

TEST(GroupRecord, DecodersAreLenient) {
    EXPECT_TRUE(decodeGroupMembers("").empty());
    // Empty pieces are dropped, but a repeated cid is kept: the decoder does not remove
    // duplicates.
    EXPECT_EQ(decodeGroupMembers(",aa,,bb,aa,"), (std::vector<std::string>{"aa", "bb", "aa"}));
    // A piece without "=" is skipped; a later name of a cid wins; a last odd digit is ignored;
    // a pair that is not hex reads as far as it starts with a digit.
    EXPECT_EQ(decodeGroupNames("junk;aa=4c;aa=4c69;bb=4c6;cc=4z;dd=z4"),
              (std::map<std::string, std::string>{
                  {"aa", "Li"}, {"bb", "L"}, {"cc", "\x04"}, {"dd", ""}}));
    // Flags are written as "1" or "0"; other words that look like yes are read as false. Fields
    // that are absent leave their defaults.
    Group g = groupFromJson(parseJson(R"({"gid":"g","public":"true","allow":"yes"})"));
    EXPECT_FALSE(g.isPublic);
    EXPECT_FALSE(g.allow);
    EXPECT_TRUE(g.members.empty());
}

TEST(GroupRecord, HasMemberMatchesExactly) {
    const Group g = sampleGroup();
    EXPECT_TRUE(groupHasMember(g, "bbbb"));
    // A prefix of a member's id is not a match.
    EXPECT_FALSE(groupHasMember(g, "bbb"));
    EXPECT_FALSE(groupHasMember(g, "dddd"));  // a former member keeps only a name
}

TEST(GroupRecord, SnapshotCopiesTheKnownGroupOnly) {
    {
        // The scope releases the lock before fillGroupSnapshot looks into the registry.
        std::lock_guard lock(g_groupsMu);
        g_groups = {{"g65f0a1b2c3d4", sampleGroup()}};
    }
    Msg known;
    known.conv = "group:g65f0a1b2c3d4";
    fillGroupSnapshot(known);
    EXPECT_EQ(known.groupName, "Team \"A\"");
    EXPECT_EQ(known.groupMembers, "aaaa,bbbb,cccc");
    EXPECT_EQ(known.groupNames, groupNamesEncoded(sampleGroup()));
    EXPECT_TRUE(known.groupPublic);
    // For a group that is not in the registry the message fields stay empty, and that is no error.
    Msg unknown;
    unknown.conv = "group:gone";
    fillGroupSnapshot(unknown);
    EXPECT_TRUE(unknown.groupName.empty());
    EXPECT_TRUE(unknown.groupMembers.empty());
    std::lock_guard lock(g_groupsMu);
    g_groups.clear();
}

TEST(GroupsFile, LaterLineOfAGidWinsAndLinesWithoutGidAreSkipped) {
    Group first = sampleGroup(), second = sampleGroup();
    second.name = "renamed";
    // Four lines: a record, a blank one, an object without gid, and a second record with the first
    // one's gid. The line break in the sample's announcement is escaped by JSON, so a record never
    // spreads over two lines.
    std::string text = groupToJson(first, GroupAction::State, "") + "\n\n{\"name\":\"no gid\"}\n" +
                       groupToJson(second, GroupAction::State, "") + "\n";
    std::map<std::string, Group> groups;
    applyGroupsFileText(text, groups);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups.begin()->second.name, "renamed");
}

TEST(GroupsFile, SaveThenLoad) {
    // Has to exist before saveGroups(), so that groups.txt is written to a temporary place.
    TempHome home;
    Group a = sampleGroup(), b = sampleGroup();
    b.gid = "g0";
    {
        std::lock_guard lock(g_groupsMu);
        g_groups = {{a.gid, a}, {b.gid, b}};
    }
    ASSERT_TRUE(saveGroups());
    auto bytes = readFileBytes(appDataDir() + "/groups.txt");
    ASSERT_TRUE(bytes);
    // The file must equal what groupsFileText gives for the same groups, up to the line break
    // after the last record.
    EXPECT_EQ(*bytes, groupsFileText({{a.gid, a}, {b.gid, b}}));
    EXPECT_EQ(bytes->back(), '\n');
    // Emptied so that the two groups found afterwards can only come from the file.
    g_groups.clear();
    loadGroups();
    ASSERT_EQ(g_groups.size(), 2u);
    EXPECT_EQ(g_groups.at("g0").names, b.names);
    g_groups.clear();
}

TEST(GroupRecord, ActionsReadAndWriteAsTheirText) {
    // No action is both owner-only and a member's. Join requests, states and results are neither,
    // so code that asks only these two questions must handle them separately.
    const struct {
        const char* wire;
        GroupAction action;
        bool ownerOnly, member;
    } cases[] = {{"create", GroupAction::Create, false, true},
                 {"invite", GroupAction::Invite, false, true},
                 {"update", GroupAction::Update, false, true},
                 {"announce", GroupAction::Announce, true, false},
                 {"transfer", GroupAction::Transfer, true, false},
                 {"kick", GroupAction::Kick, true, false},
                 {"dissolve", GroupAction::Dissolve, true, false},
                 {"join_req", GroupAction::JoinRequest, false, false},
                 {"state", GroupAction::State, false, false},
                 {"result", GroupAction::Result, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(groupActionFromWire(c.wire), c.action) << c.wire;
        EXPECT_EQ(groupActionWire(c.action), c.wire);
        EXPECT_EQ(ownerOnlyAction(c.action), c.ownerOnly) << c.wire;
        EXPECT_EQ(memberAction(c.action), c.member) << c.wire;
        const JsonMap record = parseJson(groupToJson(sampleGroup(), c.action, ""));
        EXPECT_EQ(record.view("action"), c.wire);
        // A result goes out under a type of its own; the other actions share "group".
        EXPECT_EQ(record.view("type"), c.action == GroupAction::Result ? "group_result" : "group");
    }
    // The match is exact: a capital letter or a trailing space makes the action Unknown. Unknown
    // is written as "", which reads back as Unknown.
    for (const char* other : {"rename", "", "Update", "join_req "})
        EXPECT_EQ(groupActionFromWire(other), GroupAction::Unknown) << other;
    EXPECT_EQ(groupActionWire(GroupAction::Unknown), "");
    EXPECT_FALSE(ownerOnlyAction(GroupAction::Unknown) || memberAction(GroupAction::Unknown));
}

// A group message carries its group; a receiver that lacks the group makes
// the same record from the header.
TEST(GroupRecord, ASnapshotCarriesTheGroupThroughAChatHeader) {
    const Group g = sampleGroup();
    {
        std::lock_guard lock(g_groupsMu);
        g_groups = {{g.gid, g}};
    }
    Msg m;
    // Built by groupConv() from the gid, which is what ties the message to the stored group.
    m.conv = groupConv(g.gid);
    fillGroupSnapshot(m);
    EXPECT_EQ(m.groupName, g.name);
    EXPECT_EQ(m.groupMembers, groupMembersCsv(g));
    EXPECT_TRUE(m.groupPublic);
    const JsonMap header = parseJson(buildChatHeader(m));
    // The receiver's path: the header fields are arranged as a group record, written to JSON and
    // read by the same groupFromJson that reads events.
    const Group back = groupFromJson(parseJson(buildJson(snapshotGroupRecord(g.gid, header))));
    // Comparing the two texts compares every field the record writes, including the owner, the
    // announcement and the names of former members.
    EXPECT_EQ(groupToJson(back, GroupAction::State, ""), groupToJson(g, GroupAction::State, ""));
    std::lock_guard lock(g_groupsMu);
    g_groups.clear();
}
