// Group objects and their inner encodings as the wire and groups.txt may
// carry them: after one decode, encoding and decoding again changes nothing.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "groups/group_record.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const Group g = groupFromJson(parseJson(input));
    const std::string once = groupToJson(g, GroupAction::State, "");
    require(groupToJson(groupFromJson(parseJson(once)), GroupAction::State, "") == once);

    Group raw;
    raw.members = decodeGroupMembers(input);
    raw.names = decodeGroupNames(input);
    for (const std::string& m : raw.members) require(!m.empty());
    require(decodeGroupMembers(groupMembersCsv(raw)) == raw.members);
    require(decodeGroupNames(groupNamesEncoded(raw)) == raw.names);

    std::map<std::string, Group> groups;
    applyGroupsFileText(input, groups);
    std::map<std::string, Group> again;
    applyGroupsFileText(groupsFileText(groups), again);
    require(groupsFileText(again) == groupsFileText(groups));
    return 0;
}
