#include "preferences/data_actions.h"

#include <unistd.h>

#include <cstdio>
#include <thread>

#include "conversations/store.h"
#include "core/events.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/ui_hooks.h"
#include "platform/spawn_self.h"
#include "platform/write_stop.h"
#include "storage/history.h"

DataStats g_dataStats;

namespace {

uint64_t g_countGeneration = 0;
// Until a program sets its own, a reset ends the process with nothing more
// to write: the folders are empty and every file write is refused.
std::function<void()> g_resetExit = [] {
    std::fflush(nullptr);
    _exit(0);
};

void refreshAfterClearing(const DataTabCalls& calls) {
    refreshDataStats(calls.statsChanged);
}

}  // namespace

void refreshDataStats(std::function<void()> done) {
    DataFigures figures;
    figures.messages = static_cast<int64_t>(g_msgs.size());
    figures.dataPath = appDataDir();
    figures.downloadsPath = downloadsDir();
    figures.cachePath = tempDir();
    const uint64_t generation = ++g_countGeneration;
    // One per request of the user's; abandoned at exit, as it only reads folder sizes.
    std::thread([figures, generation, done = std::move(done)]() mutable {
        countFolders(figures);
        runOnWindowThread([figures = std::move(figures), generation, done = std::move(done)] {
            if (generation != g_countGeneration) return;
            g_dataStats = {true, figures, dataStatsLines(figures)};
            if (done) done();
        });
    }).detach();
}

void openDataFolder() { g_ui.openExternally(appDataDir()); }

void openDownloadsFolder() { g_ui.openExternally(downloadsDir()); }

void clearHistoryAction(const DataTabCalls& calls) {
    clearAllMessages();
    historyCleared();  // also a history.txt that could not be read, and what was kept apart
    g_ui.repaintChat();
    g_ui.repaintUsers();
    refreshAfterClearing(calls);
    calls.info("聊天记录已清除");
}

void clearDownloadsAction(const DataTabCalls& calls) {
    const std::string folder = downloadsDir();
    if (downloadsFolderTooBroad(folder)) {
        calls.warn("下载位置 " + folder +
                   " 是主文件夹，或包含程序数据或缓存，不能整个清空。\n请在文件管理器中删除不需要的文件，"
                   "或在“个人设置”里换一个下载位置。");
        return;
    }
    // The question names the folder that will really be emptied.
    if (!calls.ask("确定删除" + folder + " 里的所有文件吗？")) return;
    deleteDirContents(folder);
    refreshAfterClearing(calls);
}

void clearCacheAction(const DataTabCalls& calls) {
    deleteDirContents(tempDir());
    refreshAfterClearing(calls);
    calls.info("缓存已清除");
}

void clearEverythingAction(const DataTabCalls& calls) {
    if (!calls.ask("确定清除所有数据并重启程序吗？\n\n将删除：昵称、头像、群聊设置、聊天记录、已下载文件和缓存。\n"
                   "此操作不可恢复，重启后需要重新起名。"))
        return;
    const std::string downloads = downloadsDir();
    const bool downloadsSafe = !downloadsFolderTooBroad(downloads);
    // Nothing may write again once the folders are emptied: the loops end,
    // the history writer finishes what it was handed (only the window thread,
    // which runs this, hands it work), and every later file creation or
    // rename anywhere (receptions, groups and avatar saves) is refused.
    g_running = false;
    flushHistory();
    stopFileWrites();
    deleteDirContents(appDataDir());
    deleteDirContents(previousDataDir());
    // A download folder that holds the home or data folders is not emptied
    // wholesale; the data and cache folders were or will be emptied anyway.
    if (downloadsSafe) deleteDirContents(downloads);
    deleteDirContents(tempDir());

    std::vector<std::string> args{"--restart"};
    args.insert(args.end(), calls.restartArgs.begin(), calls.restartArgs.end());
    calls.restarting(args, spawnSelf(args));
    g_resetExit();
    _exit(0);  // the process ends here whatever the program set
}

void setResetExit(std::function<void()> exitNow) {
    g_resetExit = std::move(exitNow);
}
