// The history file: one JSON line per stored message, oldest first.
//
// saveHistory hands the change since the last save to a writer thread and
// returns at once; the file is replaced only by a completely written and
// checked history.tmp. A stored message's fields must not change afterwards:
// its line is encoded once, when it is first saved.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Window thread, after every change of g_msgs (additions, removals, clearing).
void saveHistory();
// Window thread, just before the store lets go of the messages at these
// indices of g_msgs (ascending, numbered as the store is now): their lines
// leave the file at the next save without a walk of the store. A removal
// not told here is found by that walk instead.
void historyRemoving(const std::vector<size_t>& ascending);
// Window thread, once at start-up: appends the file's messages to g_msgs,
// fills g_convNames. Does not write the file, nor open the photos (their
// preview sizes are read when first shown).
void loadHistory();
// Waits until the file holds every change saved so far (or its write failed);
// true when the last write succeeded. Call before the process ends and before
// anything removes the data folder.
bool flushHistory();

std::string historyPath();
std::string historyTmpPath();
