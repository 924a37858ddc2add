// The group record: its wire and file object, member-list and names encodings,
// the groups file, and the snapshot a group message carries.
#pragma once

#include <string>

#include "core/entities.h"
#include "core/json.h"

std::string groupToJson(const Group& g, const std::string& type, const std::string& action,
                        const std::string& target);
Group groupFromJson(const JsonMap& m);
std::string groupMembersCsv(const Group& g);
std::string groupNamesEncoded(const Group& g);
bool groupHasMember(const Group& g, const std::string& cid);
// For a group message: copies the local group into the snapshot fields.
void fillGroupSnapshot(Msg& msg);
bool saveGroups();
void loadGroups();
