/*
 * Collects the answers to a group search and tells the window when the list changes. openFoundList
 * empties the list and sets the search window; answersWanted and takeFoundGroup then test answers
 * against it under the same lock. foundGroupsChangedSoon merges changes from several threads into
 * one repaint. Requested joins are kept apart under their own mutex until foundGroupJoined drops
 * the request and the row.
 */
#include "groups/events/found_groups.h"

#include <atomic>
#include <mutex>
#include <set>

#include "core/events.h"
#include "core/registries.h"
#include "core/text.h"
#include "core/ui_hooks.h"
#include "groups/events/group_search.h"

std::function<void()> g_foundGroupsChanged = [] {};

namespace {

// Read and changed only inside g_foundGroups.update, so the window and the
// list it fills always change together.
SearchWindow g_searchWindow;

// True while a repaint is queued but has not begun; calls made meanwhile post nothing more.
std::atomic<bool> g_repaintPosted{false};

std::mutex g_joinsMu;
std::set<std::string> g_joinsAsked;  // gids, under g_joinsMu

}  // namespace

bool SearchWindow::running(int64_t nowMs) const {
    // A nowMs before sentMs counts as not running, and an answer exactly 5000 ms after sending is
    // still in time.
    return sentMs >= 0 && nowMs >= sentMs && nowMs - sentMs <= kSearchAnswerMs;
}

bool SearchWindow::takes(const Group& g, int64_t nowMs) const {
    return running(nowMs) && groupMatchesQuery(g, query);
}

void openFoundList(const std::string& text, bool searched, int64_t nowMs) {
    g_foundGroups.update([&](std::vector<FoundGroup>& found) {
        found.clear();
        // The default window has sentMs -1, so no answer is taken until the next search.
        g_searchWindow = searched ? SearchWindow{lowerW(text), nowMs} : SearchWindow{};
    });
}

bool answersWanted(int64_t nowMs) {
    return g_foundGroups.update([&](std::vector<FoundGroup>& list) {
        return list.size() < kMaxFoundGroups && g_searchWindow.running(nowMs);
    });
}

bool takeFoundGroup(FoundGroup found, int64_t nowMs) {
    return g_foundGroups.update([&](std::vector<FoundGroup>& list) {
        // Tested again here, as the list or the search may have changed since answersWanted
        // released the lock.
        if (list.size() >= kMaxFoundGroups || !g_searchWindow.takes(found.group, nowMs))
            return false;
        for (const FoundGroup& f : list)
            if (f.group.gid == found.group.gid) return false;
        list.push_back(std::move(found));
        return true;
    });
}

void foundGroupsChangedSoon() {
    if (g_repaintPosted.exchange(true)) return;
    // Cleared before the list is read, so a change after the read posts again.
    const bool posted = runOnWindowThread([] {
        g_repaintPosted = false;
        foundGroupsChangedNow();
    });
    // When posting failed, nothing will run to clear the flag, and left set it would hold back
    // later repaints.
    if (!posted) g_repaintPosted = false;
}

void foundGroupsChangedNow() {
    g_ui.repaintUsers();
    g_foundGroupsChanged();
}

void noteJoinRequest(const std::string& gid) {
    std::lock_guard lock(g_joinsMu);
    // The user's own clicks; the bound only keeps a long session from growing it.
    if (g_joinsAsked.size() >= kMaxFoundGroups) g_joinsAsked.clear();
    g_joinsAsked.insert(gid);
}

bool joinRequested(const std::string& gid) {
    std::lock_guard lock(g_joinsMu);
    return g_joinsAsked.count(gid) > 0;
}

void foundGroupJoined(const std::string& gid) {
    {
        // Released before the list is updated, so this function never holds both locks.
        std::lock_guard lock(g_joinsMu);
        g_joinsAsked.erase(gid);
    }
    const bool removed = g_foundGroups.update([&](std::vector<FoundGroup>& list) {
        return std::erase_if(list, [&](const FoundGroup& f) { return f.group.gid == gid; }) > 0;
    });
    if (removed) foundGroupsChangedSoon();
}
