// The address bindings kept across restarts: peer_addresses.txt in the data
// folder, one JSON line {"cid","ip","seen"} per binding, "seen" in wall-clock
// seconds. A file of its own, so settings.txt keeps its format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/address_binding.h"

// The file's lines for `b`, the monotonic `now` turned into wall-clock `wall`.
std::string encodeAddressBindings(const AddressBindings& b, int64_t now, int64_t wall);
// Binds what `text` holds and has not expired. A time ahead of `wall` (the
// clock was set back) counts as heard just now: the hold is never cut short.
void decodeAddressBindings(std::string_view text, AddressBindings& into, int64_t now, int64_t wall);

// Start-up, before the presence thread: fills g_addressBindings from the file.
void loadAddressBindings();
// Presence thread, after each pass: writes the file when a binding came or
// moved (at most every kBindingSaveMinMs) and refreshes it every
// kBindingSaveMaxMs while any binding lives. Nothing is written in the
// first kBindingSaveMinMs of a run.
inline constexpr int64_t kBindingSaveMinMs = 10000;
inline constexpr int64_t kBindingSaveMaxMs = 60000;
void saveAddressBindingsIfDue();
