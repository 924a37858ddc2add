// What a group record says happened, read once from its "action" text where
// the record is decoded and written back as the same text.
#pragma once

#include <cstdint>
#include <string_view>

enum class GroupAction : uint8_t {
    Create,
    Invite,
    Update,
    Announce,
    Transfer,
    Kick,
    Dissolve,
    JoinRequest,  // a user who found a public group asks to join it
    State,        // a line of the groups file
    Result,       // an answer to a group search
    Unknown,      // any other text: no action of this program
};

GroupAction groupActionFromWire(std::string_view text);
// Unknown has the empty text.
std::string_view groupActionWire(GroupAction action);
// The owner's alone: announce, transfer, kick, dissolve.
bool ownerOnlyAction(GroupAction action);
// Any member's: create, invite, update.
bool memberAction(GroupAction action);
