// The found list behind the search box: which answers it takes (only to the
// user's own search, while it runs), how many, the repaints they cause, and
// the joins the user asked for from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/entities.h"

inline constexpr size_t kMaxFoundGroups = 200;
// Answers come at once from every member on the LAN; later ones answer no
// search of this user's.
inline constexpr int64_t kSearchAnswerMs = 5000;

// The search answers are taken for: its text lowercased and when it was sent.
struct SearchWindow {
    std::string query;
    int64_t sentMs = -1;  // none running
    bool running(int64_t nowMs) const;
    // An answer to this search: it came in time and its group matches.
    bool takes(const Group& g, int64_t nowMs) const;
};

// Window thread, as the search text changes: empties the found list and opens
// the window for `text` when it is searched for (two characters and more),
// else closes it. In one step, so no answer to the old text lands afterwards.
void openFoundList(const std::string& text, bool searched, int64_t nowMs);
// Presence thread: whether a search runs and its list has room, checked
// before an answer is decoded.
bool answersWanted(int64_t nowMs);
// Presence thread: appends the answer when the running search takes it, the
// list is below its bound and holds no group of that gid. True when appended.
bool takeFoundGroup(FoundGroup found, int64_t nowMs);

// Any thread: the found list changed. Repaints (and runs g_foundGroupsChanged)
// on the window thread once for all changes made before it gets there.
void foundGroupsChangedSoon();
// Window thread, at once.
void foundGroupsChangedNow();
// Window thread: runs after the found list was emptied or changed (the node
// prints it); the users panel is repainted in any case.
extern std::function<void()> g_foundGroupsChanged;

// The user asked to join this found group (any thread).
void noteJoinRequest(const std::string& gid);
bool joinRequested(const std::string& gid);
// The group has arrived: its found row and the request go.
void foundGroupJoined(const std::string& gid);
