// The users panel: filtering, row order, badges and dots, clicks and the wheel.
#include <gtest/gtest.h>

#include <QWheelEvent>
#include <QtTest/QTest>

#include "tests/ui/main_test_support.h"

namespace {

class UsersPanelTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        g_usersUi = {testUser(kOwnCid, "测试员", "10.77.0.11"),
                     testUser("c1", "Alice", "10.77.0.12"), testUser("c2", "BOB", "192.168.3.4"),
                     testUser("c3", "Émile", "10.77.0.30")};
        g_groupsUi = {testGroup("g1", "Hiking", kOwnCid, 3), testGroup("g2", "读书会", "c1", 5)};
        g_userList->refresh();
    }
    QImage grabList() { return g_userList->grab().toImage(); }
    void wheel(int delta) {
        QWheelEvent e(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(g_userList, &e);
    }
    std::vector<std::string> shownNames() const {
        std::vector<std::string> out;
        for (const User& u : g_usersShown) out.push_back(u.name);
        for (const Group& g : g_groupsShown) out.push_back(g.name);
        return out;
    }
};

TEST_F(UsersPanelTest, SearchFoldsOnlyAsciiLettersAndMatchesIpAndGroupIdExactly) {
    struct Case {
        std::string needle;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"", {"测试员", "Alice", "BOB", "Émile", "Hiking", "读书会"}},
        {"ALI", {"Alice"}},
        {"bob", {"BOB"}},
        {"émile", {}},  // only A-Z fold
        {"Émile", {"Émile"}},
        {"192.168", {"BOB"}},
        {"10.77.0.1", {"测试员", "Alice"}},
        {"HIK", {"Hiking"}},
        {"12345675", {"读书会"}},  // group number
        {"读书", {"读书会"}},
    };
    for (const Case& c : cases) {
        g_searchText = c.needle;
        rebuildShownUsers();
        EXPECT_EQ(shownNames(), c.shown) << c.needle;
    }
}

TEST_F(UsersPanelTest, FoundGroupsSitBetweenGroupsAndPeopleOnlyWhileSearching) {
    FoundGroup fg;
    fg.group = testGroup("g9", "公开羽毛球群", "c2", 8);
    fg.ip = "10.77.0.40";
    g_foundGroups.set({fg});
    g_searchText = "";
    EXPECT_EQ(UsersRows().count(), 1 + 2 + 4);
    g_searchText = "1";  // matches no group name, but found groups show regardless
    rebuildShownUsers();
    const UsersRows rows;
    std::vector<RowKind> kinds;
    for (int i = 0; i < rows.count(); ++i) kinds.push_back(rows.at(i).kind);
    const std::vector<RowKind> expected = {RowKind::Public,     RowKind::Group, RowKind::Group,
                                           RowKind::FoundGroup, RowKind::User,  RowKind::User,
                                           RowKind::User,       RowKind::User};
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(rows.at(rows.count()).kind, RowKind::None);
    g_searchText.clear();
}

TEST_F(UsersPanelTest, TypingInTheSearchBoxFiltersAndResetsTheScroll) {
    g_userScroll = 58;
    QTest::keyClicks(g_main->searchEdit(), "a");
    EXPECT_EQ(g_searchText, "a");
    EXPECT_EQ(g_userScroll, 0);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Alice"}));
    g_main->searchEdit()->setText(QString(70, 'x'));  // the edit holds 40
    EXPECT_EQ(g_searchText.size(), 40u);
    g_main->searchEdit()->clear();
}

TEST_F(UsersPanelTest, BadgeTextsAndWidths) {
    struct Case {
        int count;
        std::string text;
        int width;
    };
    const Case cases[] = {{5, "5", 20}, {42, "42", 28}, {99, "99", 28}, {100, "99+", 36}};
    for (const Case& c : cases) {
        EXPECT_EQ(badgeText(c.count), c.text);
        EXPECT_EQ(badgeWidth(c.text), c.width) << c.text;
    }
}

TEST_F(UsersPanelTest, UnreadBadgeReplacesTheOnlineDot) {
    g_unread["c1"] = 100;
    g_userList->refresh();
    const QImage img = grabList();
    const int w = g_userList->contentWidth();
    // Row 4 is Alice (square, two groups, own entry): the badge is red, 36 wide.
    const int mid = 4 * 58 + 29;
    EXPECT_EQ(img.pixelColor(w - 12 - 18, mid - 8), colours::badge);
    EXPECT_EQ(img.pixelColor(w - 12 - 34, mid), colours::badge);
    EXPECT_NE(img.pixelColor(w - 12 - 38, mid), colours::badge);
    // Row 5 (BOB) has no unread messages: the green online dot.
    EXPECT_EQ(img.pixelColor(w - 17, 5 * 58 + 29), colours::brandGreen);
    // The current conversation's row is highlighted.
    EXPECT_EQ(img.pixelColor(3, 3), colours::selectedRow);
    g_unread.clear();
}

TEST_F(UsersPanelTest, WheelScrollsWholeNotchesOnly) {
    g_main->resize(880, 580);  // the list is shorter than its 7 rows
    g_main->layoutMain();
    g_userList->grab();
    wheel(60);
    EXPECT_EQ(g_userScroll, 0);
    wheel(-240);
    EXPECT_EQ(g_userScroll, 108);
    EXPECT_EQ(wheelScrollDelta(-240), 108);
    EXPECT_EQ(wheelScrollDelta(-119), 0);
    wheel(360);
    g_userList->grab();  // painting clamps
    EXPECT_EQ(g_userScroll, 0);
}

TEST_F(UsersPanelTest, ClickingRowsSwitchesConversations) {
    auto clickRow = [](int index) {
        QTest::mouseClick(g_userList, Qt::LeftButton, Qt::NoModifier, QPoint(30, index * 58 + 20));
    };
    clickRow(1);
    EXPECT_EQ(g_currentConv, "group:g1");
    clickRow(4);
    EXPECT_EQ(g_currentConv, "c1");
    EXPECT_EQ(g_convNames["c1"], "Alice");
    clickRow(0);
    EXPECT_EQ(g_currentConv, kPublicConv);
    clickRow(30);  // past the last row
    EXPECT_EQ(g_currentConv, kPublicConv);
}

TEST_F(UsersPanelTest, ClickingAFoundGroupAsksBeforeJoining) {
    FoundGroup fg;
    fg.group = testGroup("g9", "公开羽毛球群", "c2", 8);
    g_foundGroups.set({fg});
    g_searchText = "1";
    rebuildShownUsers();
    QString asked;
    whenModalOpens([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) asked = box->text();
        w->close();
    });
    QTest::mouseClick(g_userList, Qt::LeftButton, Qt::NoModifier, QPoint(30, 3 * 58 + 20));
    EXPECT_EQ(asked, "加入公开群「公开羽毛球群」（群ID 12345678，8 人）？");
    EXPECT_EQ(g_currentConv, kPublicConv);
    g_searchText.clear();
}

TEST_F(UsersPanelTest, AFoundGroupsNameIsAskedAboutAsPlainText) {
    FoundGroup fg;
    fg.group = testGroup("g9", "<i>羽毛球</i>", "c2", 8);
    g_foundGroups.set({fg});
    g_searchText = "1";
    rebuildShownUsers();
    Qt::TextFormat format = Qt::AutoText;
    whenModalOpens([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) format = box->textFormat();
        w->close();
    });
    QTest::mouseClick(g_userList, Qt::LeftButton, Qt::NoModifier, QPoint(30, 3 * 58 + 20));
    EXPECT_EQ(format, Qt::PlainText);
    g_searchText.clear();
}

}  // namespace
