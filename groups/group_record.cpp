#include "groups/group_record.h"

// Placeholder until the group record lands.
bool groupHasMember(const Group& g, const std::string& cid) {
    for (const auto& m : g.members)
        if (m == cid) return true;
    return false;
}
void fillGroupSnapshot(Msg&) {}
bool saveGroups() { return true; }
void loadGroups() {}
