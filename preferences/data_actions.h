// The data tab of the settings dialog: usage figures, opening the folders,
// and clearing history, downloads, cache or everything.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "storage/data_management.h"

// The figures as last counted; `ready` false until the first count arrives.
struct DataStats {
    bool ready = false;
    DataFigures figures;
    std::array<std::string, 4> lines;
};
extern DataStats g_dataStats;  // window thread

// How the actions talk to the user: the dialog's message boxes, or the
// node's printing versions.
struct DataTabCalls {
    std::function<bool(const std::string& question)> ask = [](const std::string&) { return false; };
    std::function<void(const std::string& text)> info = [](const std::string&) {};
    std::function<void(const std::string& text)> warn = [](const std::string&) {};
    // The figures changed (after a count arrived): repaint.
    std::function<void()> statsChanged = [] {};
    // Runs just before a reset ends the process, with the new copy's
    // arguments and process id (-1 when it did not start): the node prints,
    // the desktop removes its tray icon.
    std::function<void(const std::vector<std::string>& args, int pid)> restarting =
        [](const std::vector<std::string>&, int) {};
    // Arguments the restarted copy gets after "--restart".
    std::vector<std::string> restartArgs;
};

// Counts the folders on a worker; the result replaces g_dataStats on the
// window thread and calls `done`. A count that a later one overtook is dropped.
void refreshDataStats(std::function<void()> done);

void openDataFolder();
void openDownloadsFolder();
void clearHistoryAction(const DataTabCalls& calls);
void clearDownloadsAction(const DataTabCalls& calls);
void clearCacheAction(const DataTabCalls& calls);
// Asks, then empties every folder and starts a fresh copy; returns only when
// the user said no.
void clearEverythingAction(const DataTabCalls& calls);
// How the reset ends the process once the new copy runs: each program's
// exitNow (it hangs up a call and flushes what was printed). Set once at
// start-up, on the window thread.
void setResetExit(std::function<void()> exitNow);
