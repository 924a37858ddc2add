/*
 * Translates group actions to their wire texts and back through one table whose positions are the
 * enumerator values, and sorts actions by who may send them. JoinRequest, State, Result and
 * Unknown belong to neither the owner's set nor the members' one.
 */
#include "groups/group_action.h"

#include <iterator>

namespace {

// In the order of GroupAction.
constexpr std::string_view kWireNames[] = {"create", "invite",   "update",   "announce", "transfer",
                                           "kick",   "dissolve", "join_req", "state",    "result"};
// A missing or extra text stops the build; two swapped texts do not, so a new action goes at the
// same place in both lists.
static_assert(std::size(kWireNames) == static_cast<size_t>(GroupAction::Unknown));

}  // namespace

GroupAction groupActionFromWire(std::string_view text) {
    for (size_t i = 0; i < std::size(kWireNames); ++i)
        if (text == kWireNames[i]) return static_cast<GroupAction>(i);
    return GroupAction::Unknown;
}

std::string_view groupActionWire(GroupAction action) {
    const auto i = static_cast<size_t>(action);
    return i < std::size(kWireNames) ? kWireNames[i] : std::string_view();
}

bool ownerOnlyAction(GroupAction action) {
    return action == GroupAction::Announce || action == GroupAction::Transfer ||
           action == GroupAction::Kick || action == GroupAction::Dissolve;
}

bool memberAction(GroupAction action) {
    return action == GroupAction::Create || action == GroupAction::Invite ||
           action == GroupAction::Update;
}
