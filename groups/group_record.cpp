/*
 * Turns groups into JSON records and back, for the wire and for groups.txt. Member lists become
 * comma-separated text and names become pairs of cid and hex. Message snapshots are taken from the
 * same record, so a field has one encoding wherever it travels. Saving copies the registry under
 * its lock and writes after releasing it; loading comes first, because its outcome decides whether
 * saving may touch the file.
 */
#include "groups/group_record.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "core/files.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/text.h"

namespace {

std::string groupsPath() {
    return appDataDir() + "/groups.txt";
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A pair reads as far as it starts with hex digits: "4z" is 4, "z4" is 0.
char hexPair(char hi, char lo) {
    int h = hexDigit(hi);
    if (h < 0) return 0;
    int l = hexDigit(lo);
    return static_cast<char>(l < 0 ? h : h * 16 + l);
}

std::string hexEncode(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unsigned, so a byte of 0x80 or more still shifts to an index from 0 to 15: 0xe5 gives "e5".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string hexDecode(std::string_view hex) {
    std::string out;
    // A last digit without a partner is dropped: "616" gives "a".
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += hexPair(hex[i], hex[i + 1]);
    return out;
}

// Empty pieces are passed on too: "a,,b" gives "a", "" and "b", and an empty text gives one empty
// piece, so each callback has to deal with those itself.
template <typename Fn>
void forEachPiece(std::string_view text, char sep, Fn&& fn) {
    size_t start = 0;
    for (;;) {
        size_t end = text.find(sep, start);
        fn(text.substr(start,
                       end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}

// Saves may come from several threads: each takes a numbered copy under the
// registry lock and only a copy newer than the last one written reaches the file.
std::mutex g_groupsFileMu;
uint64_t g_groupsCopied = 0;   // under g_groupsMu
uint64_t g_groupsWritten = 0;  // under g_groupsFileMu
// groups.txt existed at the last load but could not be read.
std::atomic<bool> g_groupsUnreadable{false};

}  // namespace

std::string groupMembersCsv(const Group& g) {
    std::string out;
    for (size_t i = 0; i < g.members.size(); ++i) {
        if (i) out += ',';
        out += toUtf8(g.members[i]);
    }
    return out;
}

std::string groupNamesEncoded(const Group& g) {
    std::string out;
    for (const auto& [cid, name] : g.names) {
        if (!out.empty()) out += ';';
        // Hex keeps a ';' or '=' inside a name from being read as a separator; the cid is written
        // as it is.
        out += toUtf8(cid) + "=" + hexEncode(toUtf8(name));
    }
    return out;
}

std::vector<std::string> decodeGroupMembers(std::string_view csv) {
    std::vector<std::string> members;
    forEachPiece(csv, ',', [&](std::string_view piece) {
        // A piece that starts with a zero byte converts to nothing: no empty cid either way.
        std::string cid = toWide(piece);
        if (!cid.empty()) members.push_back(std::move(cid));
    });
    return members;
}

std::map<std::string, std::string> decodeGroupNames(std::string_view encoded) {
    std::map<std::string, std::string> names;
    forEachPiece(encoded, ';', [&](std::string_view piece) {
        size_t eq = piece.find('=');
        // Also drops the single empty piece that an empty text yields.
        if (eq == std::string_view::npos) return;
        names[toWide(piece.substr(0, eq))] = toWide(hexDecode(piece.substr(eq + 1)));
    });
    return names;
}

std::string groupToJson(const Group& g, GroupAction action, const std::string& target,
                        const JsonPairs& extra) {
    JsonWriter w;
    w.add("type", action == GroupAction::Result ? "group_result" : "group")
        .add("action", groupActionWire(action))
        .add("gid", toUtf8(g.gid))
        .add("name", toUtf8(g.name))
        .add("owner", toUtf8(g.owner))
        .add("announce", toUtf8(g.announce))
        .addFlag("allow", g.allow)
        .add("groupId", toUtf8(g.groupId))
        .addFlag("public", g.isPublic)
        .add("members", groupMembersCsv(g))
        .add("names", groupNamesEncoded(g))
        .add("target", toUtf8(target));
    for (const auto& [key, value] : extra) w.add(key, toUtf8(value));
    return std::move(w).finish();
}

Group groupFromJson(const JsonMap& m) {
    Group g;
    g.gid = toWide(m.view("gid"));
    g.name = toWide(m.view("name"));
    g.owner = toWide(m.view("owner"));
    g.announce = toWide(m.view("announce"));
    g.groupId = toWide(m.view("groupId"));
    // Any text other than "1" reads as false.
    g.allow = m.view("allow") == "1";
    g.isPublic = m.view("public") == "1";
    g.members = decodeGroupMembers(m.view("members"));
    g.names = decodeGroupNames(m.view("names"));
    return g;
}

bool groupHasMember(const Group& g, const std::string& cid) {
    for (const auto& m : g.members)
        if (m == cid) return true;
    return false;
}

// The group is copied under the lock and encoded after it is released, so a long member list does
// not hold up other threads. A message outside a group conversation, or one whose group is gone,
// is left as it was.
void fillGroupSnapshot(Msg& msg) {
    if (!isGroupConv(msg.conv)) return;
    Group g;
    {
        std::lock_guard lock(g_groupsMu);
        auto it = g_groups.find(groupIdOfConv(msg.conv));
        if (it == g_groups.end()) return;
        g = it->second;
    }
    // Encoding the record and reading it back gives each field exactly the text a group record
    // carries, so flags and lists need no second encoding here.
    const JsonMap record = parseJson(groupToJson(g, GroupAction::State, ""));
    for (const auto& [field, groupKey] : kGroupSnapshot)
        setMsgField(msg, field, record.view(groupKey));
}

// The reverse of fillGroupSnapshot: the pairs use the keys groupFromJson reads, and the gid comes
// from the caller because kGroupSnapshot has no entry for it.
JsonPairs snapshotGroupRecord(const std::string& gid, const JsonMap& header) {
    JsonPairs record = {{"gid", gid}};
    for (const auto& [field, groupKey] : kGroupSnapshot)
        record.emplace_back(groupKey, header.get(msgFieldKey(field)));
    return record;
}

std::string groupsFileText(const std::map<std::string, Group>& groups) {
    std::string text;
    for (const auto& [gid, g] : groups) text += groupToJson(g, GroupAction::State, "") + "\n";
    return text;
}

// Adds to what the map already holds: groups the text does not mention stay.
void applyGroupsFileText(std::string_view text, std::map<std::string, Group>& groups) {
    forEachPiece(text, '\n', [&](std::string_view line) {
        // The newline after the last record leaves an empty piece at the end.
        if (line.empty()) return;
        Group g = groupFromJson(parseJson(line));
        if (!g.gid.empty()) groups[g.gid] = std::move(g);
    });
}

bool saveGroups() {
    std::string text;
    uint64_t copy;
    {
        std::lock_guard lock(g_groupsMu);
        text = groupsFileText(g_groups);
        // Numbered in the same hold that took the text, so a higher number means a later state of
        // the registry.
        copy = ++g_groupsCopied;
    }
    // Taken only after g_groupsMu is released, so a slow disk does not block users of the
    // registry.
    std::lock_guard lock(g_groupsFileMu);
    // The registry is not what the file holds: writing it would lose the file's groups.
    if (g_groupsUnreadable) return false;
    // If one thread takes copy 5 and another takes 6 and writes first, the first finds 5 < 6 and
    // leaves the file alone.
    if (copy < g_groupsWritten) return true;  // a newer copy is already on disk
    g_groupsWritten = copy;
    return writeFileAtomic(groupsPath(), text);
}

void waitForGroupsSave() {
    // A save holds this lock through its whole write, so getting it means that write has ended. A
    // save that has not reached the lock yet is not waited for.
    std::lock_guard lock(g_groupsFileMu);
}

std::optional<UnreadableFile> loadGroups() {
    DataFileRead file = readDataFile(groupsPath());
    g_groupsUnreadable = file.unreadable.has_value();
    // Fills g_groups without taking g_groupsMu, which holds only while no other thread runs.
    if (!file.unreadable) applyGroupsFileText(file.bytes, g_groups);
    return file.unreadable;
}
