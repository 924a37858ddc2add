// The conversation header's title and subtitle for every kind of conversation.
#include "ui/main_header.h"

#include <gtest/gtest.h>

#include "core/registries.h"
#include "tests/ui/main_test_support.h"

namespace {

struct HeaderCase {
    std::string name;
    std::function<void()> arrange;
    std::string conv;
    std::string title, subtitle;
};

TEST(MainHeader, TitlesAndSubtitles) {
    const User me = testUser(kOwnCid, "测试员", "10.77.0.11");
    const User peer = testUser(kPeerCid, "小王", "10.77.0.12");
    const HeaderCase cases[] = {
        {"square alone", [&] { g_usersUi = {me}; }, kPublicConv, "公共广场",
         "1 人在线 · 等待其他人打开 Parlora"},
        {"square with a peer",
         [&] {
             g_usersUi = {me, peer};
         },
         kPublicConv, "公共广场", "2 人在线"},
        {"own conversation", [&] { g_usersUi = {me}; }, kOwnCid, "测试员（我）", "和自己对话"},
        {"peer online",
         [&] {
             g_usersUi = {me, peer};
             g_convNames[kPeerCid] = "小王";
         },
         kPeerCid, "小王", "私聊 · 10.77.0.12 · 在线"},
        {"peer offline, unnamed",
         [&] {
             g_usersUi = {me};
             g_convNames.clear();
         },
         kPeerCid, "私聊", "私聊 · 对方离线"},
        {"own group", [&] { g_groupsUi = {testGroup("g1", "周末爬山", kOwnCid, 3)}; }, "group:g1",
         "周末爬山", "群聊 · 3 人 · 你是群主"},
        {"other's group", [&] { g_groupsUi = {testGroup("g1", "读书会", kPeerCid, 5)}; },
         "group:g1", "读书会", "群聊 · 5 人 · 群主 群主小李"},
        {"owner without a name",
         [&] {
             Group g = testGroup("g1", "读书会", kPeerCid, 2);
             g.names.clear();
             g_groupsUi = {g};
         },
         "group:g1", "读书会", "群聊 · 2 人 · 群主 "},
        {"unknown group", [&] { g_groupsUi.clear(); }, "group:zz", "群聊", "群聊"},
    };
    g_myCid = kOwnCid;
    g_myName.set("测试员");
    for (const HeaderCase& c : cases) {
        c.arrange();
        const HeaderTexts t = headerTexts(c.conv);
        EXPECT_EQ(t.title, c.title) << c.name;
        EXPECT_EQ(t.subtitle, c.subtitle) << c.name;
    }
    g_usersUi.clear();
    g_groupsUi.clear();
    g_convNames.clear();
}

TEST(MainHeader, AnnouncementOnlyInItsGroup) {
    Group g = testGroup("g1", "读书会", kPeerCid, 2);
    g.announce = "周六下午三点";
    g_groupsUi = {g};
    g_currentConv = "group:g1";
    EXPECT_EQ(currentAnnouncementText(), "周六下午三点");
    g_currentConv = kPublicConv;
    EXPECT_EQ(currentAnnouncementText(), "");
    g_groupsUi.clear();
}

}  // namespace
