/*
 * Runs the clearing and refreshing actions of the data tab against a temporary home, with their
 * dialogs replaced by recording callbacks. The fixture gives a canned answer to questions and
 * collects every text shown, so a test can compare what was said with what is left on disk. The
 * figures arrive after the call that asks for them: waitForStats pumps the Qt event loop until the
 * counter raised by statsChanged reaches the wanted number. The settings and the message list are
 * global, so they are put back around each test.
 */
#include "preferences/data_actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "conversations/store.h"
#include "core/clock.h"
#include "core/events.h"
#include "core/paths.h"
#include "core/registries.h"
#include "storage/history.h"
#include "tests/core/numbered.h"
#include "tests/core/qt_app.h"
#include "tests/core/read_faults.h"
#include "tests/core/settings_reset.h"
#include "tests/core/temp_home.h"

namespace fs = std::filesystem;

namespace {

// The stream is a temporary that is closed at the end of the statement, so the full size is on
// disk before the caller counts it. Parent folders come first because ofstream does not create
// them.
void put(const fs::path& p, size_t bytes = 5) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

class DataTab : public ::testing::Test {
  protected:
    void SetUp() override {
        testApp();
        openEventSink();
        resetSettingsGlobals();
        // answer_ is read when the question is asked, so a test can change it between two actions.
        // The callbacks capture the fixture and must not be called after it is gone.
        calls_.ask = [this](const std::string& q) {
            questions_.push_back(q);
            return answer_;
        };
        calls_.info = [this](const std::string& t) { infos_.push_back(t); };
        calls_.warn = [this](const std::string& t) { warnings_.push_back(t); };
        calls_.statsChanged = [this] { ++statsChanged_; };
    }
    void TearDown() override {
        // home_ is destroyed only after TearDown, so the flush still has its folder to write to.
        clearAllMessages();
        flushHistory();
        resetSettingsGlobals();
    }
    // Waits for the figures a clearing action or a refresh asked for.
    bool waitForStats(int count) {
        // The count is the total since the test began, not the number of further updates. After 20
        // seconds the wait ends and the caller's assertion fails.
        const int64_t giveUp = tickMs() + 20000;
        while (statsChanged_ < count && tickMs() < giveUp)
            testApp().processEvents(QEventLoop::AllEvents, 10);
        return statsChanged_ >= count;
    }
    TempHome home_;
    DataTabCalls calls_;
    bool answer_ = true;
    int statsChanged_ = 0;
    std::vector<std::string> questions_, infos_, warnings_;
};

TEST_F(DataTab, FiguresAreCountedAndNameTheCustomFolder) {
    const std::string custom = home_.path() + "/my downloads";
    g_customDownloadDir.set(custom);
    // 1500 and 500 bytes make 2000, which one decimal shows as 2.0 KB (1.95 when divided by 1024).
    // The second file is counted only if subfolders are walked.
    put(fs::path(custom) / "a.bin", 1500);
    put(fs::path(custom) / "sub/b.bin", 500);
    put(fs::path(tempDir()) / "avatar_x.jpg", 10);
    g_msgs.push_back(new Msg);
    g_msgs.push_back(new Msg);
    refreshDataStats(calls_.statsChanged);
    ASSERT_TRUE(waitForStats(1));
    ASSERT_TRUE(g_dataStats.ready);
    EXPECT_EQ(g_dataStats.lines[0], "聊天记录：共 2 条（保存在本机，重启后仍在）");
    EXPECT_EQ(g_dataStats.lines[2], "下载文件：" + custom + "（2.0 KB，2 个文件）");
    EXPECT_EQ(g_dataStats.figures.cache.files, 1);
    EXPECT_EQ(g_dataStats.figures.dataPath, appDataDir());
}

TEST_F(DataTab, ClearingDownloadsAsksAboutTheFolderReallyEmptied) {
    const std::string custom = home_.path() + "/elsewhere";
    g_customDownloadDir.set(custom);
    put(fs::path(custom) / "f");
    // downloadsDir() follows the custom setting, so that is emptied for a moment to learn the
    // standard folder and then put back.
    g_customDownloadDir.set("");
    const std::string standard = downloadsDir();
    put(fs::path(standard) / "default-file");
    g_customDownloadDir.set(custom);

    answer_ = false;
    clearDownloadsAction(calls_);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0], "确定删除" + custom + " 里的所有文件吗？");
    EXPECT_TRUE(fs::exists(fs::path(custom) / "f"));

    answer_ = true;
    clearDownloadsAction(calls_);
    ASSERT_TRUE(waitForStats(1));
    // is_empty throws for a missing path, so this also shows that the folder itself survives.
    EXPECT_TRUE(fs::is_empty(custom));
    EXPECT_TRUE(fs::exists(fs::path(standard) / "default-file"));
    EXPECT_EQ(g_dataStats.figures.downloads.files, 0);
}

TEST_F(DataTab, AHomeOrDataHoldingDownloadFolderIsRefused) {
    put(fs::path(home_.path()) / "Documents/thesis.txt");
    for (const std::string& folder : {home_.path(), home_.path() + "/.local"}) {
        g_customDownloadDir.set(folder);
        // Only the warnings are cleared between rounds. The questions must stay empty throughout,
        // since the refusal comes before any question.
        warnings_.clear();
        clearDownloadsAction(calls_);
        ASSERT_EQ(warnings_.size(), 1u) << folder;
        EXPECT_NE(warnings_[0].find(folder), std::string::npos);
        EXPECT_TRUE(questions_.empty());
    }
    EXPECT_TRUE(fs::exists(fs::path(home_.path()) / "Documents/thesis.txt"));
}

TEST_F(DataTab, ClearingTheCacheKeepsTheFolder) {
    put(fs::path(tempDir()) / "a/b/c");
    put(fs::path(tempDir()) / "top");
    clearCacheAction(calls_);
    // Checked without waiting: the files are gone and the user is told before the action returns,
    // and only the figures come later.
    EXPECT_EQ(infos_, std::vector<std::string>{"缓存已清除"});
    EXPECT_TRUE(fs::is_directory(tempDir()));
    EXPECT_TRUE(fs::is_empty(tempDir()));
    EXPECT_TRUE(questions_.empty());
    ASSERT_TRUE(waitForStats(1));
}

TEST_F(DataTab, ClearingHistoryEmptiesStoreAndFile) {
    for (int i = 0; i < 3; ++i) {
        auto m = std::make_unique<Msg>();
        m->mid = numbered("m", i);
        m->conv = "public";
        m->kind = MsgKind::Text;
        m->text = "hello";
        appendMessage(std::move(m), false);
    }
    g_unread["public"] = 3;
    // Puts the three messages on disk first, so that the empty file below is the result of
    // clearing and not of never having written.
    ASSERT_TRUE(flushHistory());
    clearHistoryAction(calls_);
    EXPECT_TRUE(g_msgs.empty());
    EXPECT_TRUE(g_unread.empty());
    EXPECT_EQ(infos_, std::vector<std::string>{"聊天记录已清除"});
    ASSERT_TRUE(flushHistory());
    EXPECT_EQ(fs::file_size(historyPath()), 0u);
    ASSERT_TRUE(waitForStats(1));
    EXPECT_EQ(g_dataStats.lines[0], "聊天记录：共 0 条（保存在本机，重启后仍在）");
}

// A history.txt that could not be read is kept through everything but the
// user's own clearing: then it goes, and so do the messages kept apart.
TEST_F(DataTab, ClearingHistoryAlsoClearsOneThatCouldNotBeRead) {
    put(historyPath(), 100);
    ReadFaults faults;
    faults.failOpen(historyPath());
    ASSERT_TRUE(loadHistory().unreadable);
    auto m = std::make_unique<Msg>();
    m->mid = "kept apart";
    m->conv = "public";
    appendMessage(std::move(m), false);
    ASSERT_TRUE(flushHistory());
    ASSERT_TRUE(fs::exists(historyRecoveredPath()));
    // The new message went to the recovered file, and the 100 bytes that could not be opened were
    // not overwritten.
    EXPECT_EQ(fs::file_size(historyPath()), 100u);
    clearHistoryAction(calls_);
    ASSERT_TRUE(flushHistory());
    EXPECT_EQ(fs::file_size(historyPath()), 0u);
    EXPECT_FALSE(fs::exists(historyRecoveredPath()));
    ASSERT_TRUE(waitForStats(1));
}

}  // namespace
