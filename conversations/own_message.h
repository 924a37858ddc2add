// What every message made by the own user carries.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/entities.h"

// A new message of the own user in `conv`: own cid, name and avatar version,
// the time of day, a new id and the group snapshot of `conv`.
std::unique_ptr<Msg> newOwnMessage(MsgKind kind, const std::string& conv);
// The job that delivers a copy of `msg`; the copy never shares its preview.
SendJob jobFor(const Msg& msg, const std::vector<User>& targets);
