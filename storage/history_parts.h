// Decoding a history file in parts, each on a thread of its own, with all
// the per-message work that needs no window-thread state, so that joining
// the store walks no message again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/msg_text.h"
#include "storage/history_codec.h"
#include "storage/history_file_reader.h"

// The lines that start in one byte range of the file.
struct LoadedPart {
    std::vector<DecodedHistoryLine> lines;
    // Each private conversation's last name from the other side, in file order.
    std::vector<std::pair<MsgText, MsgText>> convNames;
    int error = 0;  // why its read failed
};

// Gets each part in file order as soon as it is decoded, with the serial
// its messages' serials follow (the first has serial + 1).
using TakePart = std::function<void(LoadedPart& part, uint64_t serial)>;

// Decodes the opened file: one part per 16 MiB (PARLORA_HISTORY_PART_BYTES
// for tests), up to the processors this process may use, at most 8. Serials
// follow `lastSerial`, which then lies past all of them; `myCid` (a copy:
// the helpers read no registry) names the own messages. Returns 0, or why
// the first part that could not be read to its end failed.
int decodeInParts(const HistoryFileReader& file, std::string myCid, uint64_t& lastSerial,
                  const TakePart& take);
