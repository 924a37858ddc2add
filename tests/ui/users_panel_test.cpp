// The users panel: filtering, row order, badges and dots, clicks and the wheel.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QWheelEvent>
#include <QtTest/QTest>

#include "tests/ui/main_test_support.h"

namespace {

// Gives the tests a fixed list of seven rows, 58 pixels high each: 0 the public square, 1 and 2
// the groups, 3 the own entry, 4 Alice, 5 BOB, 6 Émile. The pixel positions and clicks below are
// computed from this order, so another user or group here shifts them.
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
    // Qt counts 120 to a wheel notch, and a negative delta moves down the list. The event is
    // delivered before the call returns, so the scroll position can be checked at once.
    void wheel(int delta) {
        QWheelEvent e(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(g_userList, &e);
    }
    // Collects people first and groups second, which is not the order of the rows on screen. The
    // expected lists in the tests follow this order.
    std::vector<std::string> shownNames() const {
        std::vector<std::string> out;
        for (const User& u : usersPanelState().users) out.push_back(u.name);
        for (const Group& g : usersPanelState().groups) out.push_back(g.name);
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
        usersPanelState().search = c.needle;
        // Setting the search string directly does not filter the lists; they have to be rebuilt
        // before they are read. Typing in the search box does this by itself.
        rebuildShownUsers();
        EXPECT_EQ(shownNames(), c.shown) << c.needle;
    }
}

TEST_F(UsersPanelTest, FoundGroupsSitBetweenGroupsAndPeopleOnlyWhileSearching) {
    FoundGroup fg;
    fg.group = testGroup("g9", "公开羽毛球群", "c2", 8);
    fg.ip = "10.77.0.40";
    g_foundGroups.set({fg});
    usersPanelState().search = "";
    // The found group is already stored, yet the count stays at seven rows while the search is
    // empty.
    EXPECT_EQ(UsersRows().count(), 1 + 2 + 4);
    usersPanelState().search = "1";  // matches no group name, but found groups show regardless
    rebuildShownUsers();
    const UsersRows rows;
    std::vector<RowKind> kinds;
    // All four addresses contain a "1", so the people stay listed. The two joined groups stay
    // through their group numbers, since neither name contains one.
    for (int i = 0; i < rows.count(); ++i) kinds.push_back(rows.at(i).kind);
    const std::vector<RowKind> expected = {RowKind::Public,     RowKind::Group, RowKind::Group,
                                           RowKind::FoundGroup, RowKind::User,  RowKind::User,
                                           RowKind::User,       RowKind::User};
    EXPECT_EQ(kinds, expected);
    // Asking for the row just past the end is allowed and gives kind None, which lets callers turn
    // a position below the list into "no row".
    EXPECT_EQ(rows.at(rows.count()).kind, RowKind::None);
    usersPanelState().search.clear();
}

TEST_F(UsersPanelTest, TypingInTheSearchBoxFiltersAndResetsTheScroll) {
    // One row's height, so the reset to 0 after typing is visible.
    usersPanelState().scroll = 58;
    QTest::keyClicks(g_main->searchEdit(), "a");
    EXPECT_EQ(usersPanelState().search, "a");
    EXPECT_EQ(usersPanelState().scroll, 0);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Alice"}));
    // The edit cuts the 70 characters to its maximum length, and the shortened text is what
    // reaches the search state.
    g_main->searchEdit()->setText(QString(70, 'x'));  // the edit holds 40
    EXPECT_EQ(usersPanelState().search.size(), 40u);
    g_main->searchEdit()->clear();
}

TEST_F(UsersPanelTest, BadgeTextsAndWidths) {
    struct Case {
        int count;
        std::string text;
        int width;
    };
    // The width grows by 8 for each further character from 20: "42" takes 28 and "99+" takes 20 +
    // 2 * 8 = 36. 99 is the last count shown exactly.
    const Case cases[] = {{5, "5", 20}, {42, "42", 28}, {99, "99", 28}, {100, "99+", 36}};
    for (const Case& c : cases) {
        EXPECT_EQ(badgeText(c.count), c.text);
        EXPECT_EQ(badgeWidth(c.text), c.width) << c.text;
    }
}

TEST_F(UsersPanelTest, UnreadBadgeReplacesTheOnlineDot) {
    // 100 gives the widest badge, "99+", whose left edge is checked below.
    g_unread["c1"] = 100;
    g_userList->refresh();
    const QImage img = grabList();
    const int w = g_userList->contentWidth();
    // Row 4 is Alice (square, two groups, own entry): the badge is red, 36 wide.
    const int mid = 4 * 58 + 29;
    // The badge ends 12 pixels before the content edge and covers w - 48 to w - 12. The three
    // samples are its middle column, a point at w - 46 just inside its left end and one at w - 50
    // just outside.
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
    EXPECT_EQ(usersPanelState().scroll, 0);
    // Two notches down at 54 pixels each make 108. A delta of -119 is one short of a notch and
    // moves nothing.
    wheel(-240);
    EXPECT_EQ(usersPanelState().scroll, 108);
    EXPECT_EQ(wheelScrollDelta(-240), 108);
    EXPECT_EQ(wheelScrollDelta(-119), 0);
    // Three notches up are 162 pixels, more than the 108 scrolled so far, so the position is
    // checked after a paint has brought it back to 0.
    wheel(360);
    g_userList->grab();  // painting clamps
    EXPECT_EQ(usersPanelState().scroll, 0);
}

TEST_F(UsersPanelTest, ClickingRowsSwitchesConversations) {
    // Aims 20 pixels below the top of the row, which holds while the list is not scrolled.
    auto clickRow = [](int index) {
        QTest::mouseClick(g_userList, Qt::LeftButton, Qt::NoModifier, QPoint(30, index * 58 + 20));
    };
    // A group's conversation id is its id with "group:" in front, while a private conversation
    // uses the peer's cid as it is.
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
    // Found groups have rows only during a search. With "1" the two joined groups stay listed, so
    // the found group is row 3.
    usersPanelState().search = "1";
    rebuildShownUsers();
    QString asked;
    // Registered before the click, since the question opens while the click is being handled.
    // Closing the box without an answer must leave the current conversation as it was.
    whenModalOpens([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) asked = box->text();
        w->close();
    });
    QTest::mouseClick(g_userList, Qt::LeftButton, Qt::NoModifier, QPoint(30, 3 * 58 + 20));
    EXPECT_EQ(asked, "加入公开群「公开羽毛球群」（群ID 12345678，8 人）？");
    EXPECT_EQ(g_currentConv, kPublicConv);
    usersPanelState().search.clear();
}

TEST_F(UsersPanelTest, AFoundGroupsNameIsAskedAboutAsPlainText) {
    FoundGroup fg;
    fg.group = testGroup("g9", "<i>羽毛球</i>", "c2", 8);
    g_foundGroups.set({fg});
    usersPanelState().search = "1";
    rebuildShownUsers();
    // Starts as AutoText, under which Qt would render "<i>" as markup, so the test also fails when
    // no message box appears.
    Qt::TextFormat format = Qt::AutoText;
    whenModalOpens([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) format = box->textFormat();
        w->close();
    });
    QTest::mouseClick(g_userList, Qt::LeftButton, Qt::NoModifier, QPoint(30, 3 * 58 + 20));
    EXPECT_EQ(format, Qt::PlainText);
    usersPanelState().search.clear();
}

// A private conversation with history stays reachable when its peer goes
// offline: a greyed row under the people online, with its unread badge.
class OfflineRowsTest : public UsersPanelTest {
  protected:
    // Appends a text message to the store, newest last. `conv` is the conversation, which for a
    // private one is the peer's cid whoever wrote, and `cid` and `name` belong to the sender. The
    // store holds plain pointers, so whoever removes a message has to delete it.
    void stored(const std::string& conv, const std::string& cid, const std::string& name) {
        auto* m = new Msg;
        m->kind = MsgKind::Text;
        m->text = "旧消息";
        m->conv = conv;
        m->cid = cid;
        m->name = name;
        m->mid = cid + "-" + std::to_string(g_msgs.size());
        g_msgs.push_back(m);
    }
};

TEST_F(OfflineRowsTest, ListedGreyedWithBadgeAndOpenOnClick) {
    stored("gone1", "gone1", "老张");
    stored("c1", "c1", "Alice");            // online: no extra row
    stored("gone2", kOwnCid, "测试员");     // only own words so far: the name is unknown
    stored(kPublicConv, "gone3", "路人");  // the square is no private conversation
    // This later message puts gone1 ahead of gone2, but as it is the user's own it must not supply
    // the row's name. That still comes from the peer's earlier message.
    stored("gone1", kOwnCid, "测试员");
    g_unread["gone1"] = 4;
    g_userList->refresh();
    ASSERT_EQ(usersPanelState().offline.size(), 2u);
    EXPECT_EQ(usersPanelState().offline[0].cid, "gone1") << "most recent first";
    EXPECT_EQ(usersPanelState().offline[0].name, "老张");
    EXPECT_EQ(usersPanelState().offline[1].name, "对方");
    const UsersRows rows;
    ASSERT_EQ(rows.count(), 1 + 2 + 4 + 2);
    const int row = 7;  // after the square, two groups and four people online
    EXPECT_EQ(rows.at(row).kind, RowKind::Offline);
    EXPECT_EQ(rows.at(row - 1).kind, RowKind::User);

    // Room for ten rows, so that row 7, from 406 to 464, is inside the grabbed picture.
    g_userList->resize(g_userList->width(), 10 * 58);
    const QImage img = grabList();
    const int y = row * 58;
    // A one-digit badge is 20 wide and covers the range from 32 to 12 before the edge. 30 is near
    // its left end, clear of the digit in the middle.
    EXPECT_EQ(img.pixelColor(g_userList->contentWidth() - 30, y + 29), colours::badge);
    // The name is drawn grey, lighter than the people online.
    auto darkest = [&](int top) {
        // Looks for the lowest brightness in the area of the name. Comparing it with the row
        // above, the last person online, avoids tying the test to an exact grey or to single glyph
        // pixels.
        int v = 255;
        for (int yy = top + 9; yy < top + 32; ++yy)
            for (int x = 66; x < 150; ++x) v = std::min(v, img.pixelColor(x, yy).value());
        return v;
    };
    EXPECT_GT(darkest(y), darkest(y - 58) + 40);

    QTest::mouseClick(g_userList, Qt::LeftButton, Qt::NoModifier, QPoint(30, y + 20));
    EXPECT_EQ(g_currentConv, "gone1");
    EXPECT_EQ(g_convNames["gone1"], "老张");
    EXPECT_EQ(g_unread["gone1"], 0);
    // The search box filters them like the people online.
    usersPanelState().search = "老";
    rebuildShownUsers();
    ASSERT_EQ(usersPanelState().offline.size(), 1u);
    usersPanelState().search.clear();
}

TEST_F(OfflineRowsTest, ComingBackOnlineMovesThePeerUp) {
    stored("c9", "c9", "回来了");
    g_userList->refresh();
    EXPECT_EQ(usersPanelState().offline.size(), 1u);
    // The store is left alone; the peer's presence in the online list is enough to take the
    // offline row away.
    g_usersUi.push_back(testUser("c9", "回来了", "10.77.0.99"));
    g_userList->refresh();
    EXPECT_TRUE(usersPanelState().offline.empty());
}

// A long store is walked a slice at a time after a removal: the last list
// stays shown until the walk ends on its own, then the new one replaces it;
// messages added meanwhile count.
TEST_F(OfflineRowsTest, LongStoreIsWalkedInSlicesAfterARemoval) {
    stored("old", "old", "老周");
    // Messages in the square by someone online add no offline row; they just make the store long
    // enough that one slice does not reach its end.
    for (int i = 0; i < 70000; ++i) stored(kPublicConv, "c1", "Alice");  // two slices
    stored("gone", "gone", "小李");
    g_userList->refresh();  // the first walk
    // The walk goes on from the event loop, so events are processed until both peers are found,
    // for ten rounds at most.
    for (int i = 0; i < 10 && usersPanelState().offline.size() < 2; ++i) QCoreApplication::processEvents();
    ASSERT_EQ(usersPanelState().offline.size(), 2u);
    EXPECT_EQ(usersPanelState().offline[0].cid, "gone");

    // Freed before pop_back drops the pointer. With one message removed and one added the store is
    // as long as before, so its length alone does not show the change.
    delete g_msgs.back();  // "gone" leaves the store
    g_msgs.pop_back();
    stored("new", "new", "新人");
    g_userList->refresh();
    EXPECT_EQ(usersPanelState().offline.size(), 2u) << "the last list while the walk goes on";
    EXPECT_EQ(usersPanelState().offline[0].cid, "gone");
    // Both the old and the new list have two entries, so the first entry's cid is what tells that
    // the new one has arrived.
    for (int i = 0; i < 10 && usersPanelState().offline[0].cid != "new"; ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(usersPanelState().offline.size(), 2u);
    EXPECT_EQ(usersPanelState().offline[0].cid, "new");
    EXPECT_EQ(usersPanelState().offline[1].cid, "old");
}

TEST_F(UsersPanelTest, HoveredRowIsTintedAndTheSelectedOneKeepsItsColour) {
    // Sends the move straight to the list with no button held, so the result does not depend on
    // where the real pointer is.
    auto move = [](QPoint p) {
        QMouseEvent e(QEvent::MouseMove, p, g_userList->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(g_userList, &e);
    };
    move(QPoint(200, 58 + 5));
    EXPECT_EQ(g_userList->hoverRow(), 1);
    QImage img = grabList();
    EXPECT_EQ(img.pixelColor(200, 58 + 3), QColor(0xEE, 0xEE, 0xEE));
    move(QPoint(200, 5));  // the public square, the current conversation
    // Row 0 has to keep the selected colour under the pointer, and row 1 has to return to the
    // panel colour, which shows that the earlier tint was removed.
    img = grabList();
    EXPECT_EQ(img.pixelColor(200, 3), colours::selectedRow);
    EXPECT_EQ(img.pixelColor(200, 58 + 3), colours::panelGrey);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(g_userList, &leave);
    EXPECT_EQ(g_userList->hoverRow(), -1);
}

TEST_F(UsersPanelTest, RightClickOpensThatConversationsMenu) {
    QString item;
    whenModalOpens([&](QWidget* w) {
        if (auto* menu = qobject_cast<QMenu*>(w)) item = menu->actions().value(0)->text();
        w->close();
    });
    const QPoint alice(60, 4 * 58 + 20);  // the square, two groups, 测试员, then Alice
    QContextMenuEvent right(QContextMenuEvent::Mouse, alice, g_userList->mapToGlobal(alice));
    QCoreApplication::sendEvent(g_userList, &right);
    // The first entry of the menu is compared, and the right click also has to make Alice's
    // conversation the current one.
    EXPECT_EQ(item, QStringLiteral("删除聊天记录（仅本机）"));
    EXPECT_EQ(g_currentConv, "c1");
}

}  // namespace

// A subtitle too long for its row ends in "…" and still starts with what
// the user acts on, at both scales.
TEST(UsersRowSubtitle, KeepsWhatMattersWhenCut) {
    // This test has no window fixture, and Qt needs an application object before fonts can be
    // measured.
    ensureGuiApp();
    // The owner "你是群主" is shown for is found by comparing with this id, so it has to be set before
    // the subtitles are built.
    g_myCid = kOwnCid;
    Group own = testGroup("g1", "周末徒步小分队", kOwnCid, 12);
    // Thirteen digits make the group subtitles too long for the panel at both scales.
    own.groupId = "1234567890123";
    Group found = own;
    found.owner = "c1";
    User peer = testUser("c1", "Alice", "10.77.0.12");
    // The rows hold plain pointers to the locals above, which therefore have to outlive them.
    const std::pair<UsersRow, std::string> cases[] = {
        {{RowKind::Public, nullptr, nullptr, nullptr}, "所有人可见"},
        {{RowKind::Group, &own, nullptr, nullptr}, "你是群主 · 12 人 · 群ID 1234567890123"},
        {{RowKind::Group, &found, nullptr, nullptr}, "12 人 · 群ID 1234567890123"},
        {{RowKind::FoundGroup, &found, nullptr, nullptr},
         "点击加入 · 公开群 · 群ID 1234567890123 · 12 人"},
        {{RowKind::User, nullptr, nullptr, &peer}, "10.77.0.12"},
        {{RowKind::Offline, nullptr, nullptr, &peer}, "离线"},
    };
    for (const auto& [row, text] : cases) EXPECT_EQ(rowSubtitle(row), text);
    for (double dpi : {96.0, 144.0}) {
        // Sets the scale used by sc() and the small font, so it comes before the width is
        // computed. 144 dpi is one and a half times 96.
        initTheme(dpi);
        // The subtitle's width in the users panel: from 66 to 26 before the edge.
        const int width = sc(kLeftPanel) - sc(26) - sc(66);
        // The two group rows with the longest texts. ElideRight drops the end, so the role or the
        // action has to come first in the string.
        for (const UsersRow& row : {cases[1].first, cases[3].first}) {
            const QString shown = QFontMetrics(g_fontSmall)
                                      .elidedText(qs(rowSubtitle(row)), Qt::ElideRight, width);
            EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
            EXPECT_TRUE(shown.startsWith(row.kind == RowKind::FoundGroup ? "点击加入" : "你是群主"))
                << shown.toStdString();
        }
    }
    // The scale is global, so later tests need it back at 96.
    initTheme(96);
}
