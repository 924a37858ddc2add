// The history file: one JSON line per stored message, oldest first.
//
// saveHistory hands the change since the last save to a writer thread and
// returns at once; the file is replaced only by a completely written and
// checked history.tmp. A stored message's fields must not change afterwards:
// its line is encoded once, when it is first saved.
//
// A history.txt that exists but cannot be opened or read to its end is never
// written over: what could be read stays in the store (its removals are not
// saved), and new messages go to history.recovered.txt beside it, in the
// same line format, until a later start reads history.txt whole and merges
// that file back into it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/data_file_read.h"

// Window thread, after every change of g_msgs (additions, removals, clearing).
void saveHistory();
// Window thread, just before the store lets go of the messages at these
// indices of g_msgs (ascending, numbered as the store is now): their lines
// leave the file at the next save without a walk of the store. A removal
// not told here is found by that walk instead.
void historyRemoving(const std::vector<size_t>& ascending);

// What loading found.
struct HistoryLoad {
    // history.txt exists but could not be read whole: it is left as it is.
    std::optional<UnreadableFile> unreadable;
    size_t messagesRead = 0;  // from history.txt, however far it was read
    // history.recovered.txt exists but could not be read whole: it is left
    // as it is too (and, with history.txt unreadable, new messages are not
    // saved in this run: there is nowhere to keep them apart).
    std::optional<UnreadableFile> recoveredUnreadable;
    size_t recoveredMessages = 0;  // read from history.recovered.txt
    bool merged = false;           // and given back to history.txt
};
// Window thread, once at start-up: appends the file's messages to g_msgs,
// fills g_convNames. Does not write the file (except to merge back the
// messages kept apart, or to mend what a crash left), nor open the photos
// (their preview sizes are read when first shown).
HistoryLoad loadHistory();
// Window thread, after the user cleared every message: a history.txt that
// could not be read and the messages kept apart go too (history.txt is
// replaced by the store, history.recovered.txt removed).
void historyCleared();
// Waits until the file holds every change saved so far (or its write failed);
// true when the last write succeeded. Call before the process ends and before
// anything removes the data folder.
bool flushHistory();

std::string historyPath();
std::string historyTmpPath();
std::string historyRecoveredPath();
