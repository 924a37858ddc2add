// The node's settings commands end to end: a saved name reaches the peers at
// once, and the data tab names and empties the download folder really used.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/lab/lab.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Takes one node through save, data, clear, refusal, cancel and default in that order. The steps
// share state: the folder set by the first save is the one counted, emptied and still expected
// after the cancel.
TEST(LabSettings, SavedNameIsAnnouncedAndTheFolderIsUsed) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    ASSERT_TRUE(b.waitFor([](const Event& e) { return e.view("event") == "users" && e.getInt("count") == 1; }, 5s));

    const std::string folder = a.root() + "/my files";
    // Twenty-five characters between blanks. The blanks are trimmed and the name is cut after the
    // twentieth character, so the last 一二三四五 is missing from the saved value. The cut counts
    // characters, not bytes: each of these takes three bytes in UTF-8.
    const std::string longName = "  一二三四五六七八九十一二三四五六七八九十一二三四五 ";
    size_t mark = a.eventCount();
    a.send({{"cmd", "saveSettings"}, {"name", longName}, {"notify", "0"}, {"downloadDir", folder}});
    auto saved = a.waitForEvent("settings", 5s, mark);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->get("result"), "saved");
    EXPECT_EQ(saved->get("name"), "一二三四五六七八九十一二三四五六七八九十");
    EXPECT_EQ(saved->get("notify"), "0");
    EXPECT_EQ(saved->get("downloadDir"), folder);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(a.waitFor([](const Event& e) { return e.view("event") == "toast" && e.view("text") == "个人设置已保存"; }, 1s, mark));
    // The hello goes out with the save, not at the next period.
    EXPECT_TRUE(b.waitFor([](const Event& e) { return e.view("event") == "users" && e.view("name0") == "一二三四五六七八九十一二三四五六七八九十"; }, 2s));

    { std::ofstream(folder + "/got.txt") << "x"; }
    mark = a.eventCount();
    // The stream that wrote got.txt was a temporary, closed at the end of its statement, so its
    // one byte is on disk before the node counts it.
    a.send({{"cmd", "data"}});
    auto data = a.waitForEvent("data", 5s, mark);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->get("downloadsPath"), folder);
    EXPECT_EQ(data->get("downloadsFiles"), "1");
    EXPECT_EQ(data->get("line3"), "下载文件：" + folder + "（1 B，1 个文件）");

    mark = a.eventCount();
    // The answer is sent ahead of the command that raises the question, so the node need not wait
    // for it once it asks.
    a.send({{"cmd", "answer"}, {"value", "1"}});
    a.send({{"cmd", "clear"}, {"what", "downloads"}});
    auto question = a.waitForEvent("question", 5s, mark);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->get("text"), "确定删除" + folder + " 里的所有文件吗？");
    mark = a.eventCount();
    a.send({{"cmd", "data"}});
    data = a.waitForEvent("data", 5s, mark);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->get("downloadsFiles"), "0");
    EXPECT_TRUE(fs::is_directory(folder));

    // A blank name is refused; cancel applies nothing.
    mark = a.eventCount();
    a.send({{"cmd", "saveSettings"}, {"name", " \t "}});
    auto refused = a.waitForEvent("settings", 5s, mark);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->get("result"), "refused");
    EXPECT_TRUE(a.waitFor([](const Event& e) { return e.view("event") == "info" && e.view("text") == "昵称不能为空"; }, 1s, mark));
    mark = a.eventCount();
    a.send({{"cmd", "saveSettings"}, {"downloadDir", ""}, {"cancel", "1"}});
    auto cancelled = a.waitForEvent("settings", 5s, mark);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->get("result"), "cancelled");
    EXPECT_EQ(cancelled->get("downloadDir"), folder);
    mark = a.eventCount();
    // The same downloadDir as in the cancelled command, now without cancel, so it is applied. No
    // name is sent and the save still goes through: a missing name is not treated as a blank one.
    a.send({{"cmd", "saveSettings"}, {"downloadDir", ""}});
    auto defaulted = a.waitForEvent("settings", 5s, mark);
    ASSERT_TRUE(defaulted);
    EXPECT_EQ(defaulted->get("downloadDir"), "");
    EXPECT_EQ(defaulted->get("downloads"), a.downloads());
}
