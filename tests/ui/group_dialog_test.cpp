// The group dialog's widgets at scale 1: where each control is, what the role
// enables, the colours of its buttons, and its limits.
#include "ui/group_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "tests/groups/group_fixture.h"
#include "tests/ui/chat_test_support.h"
#include "ui/theme.h"

namespace {

// Adds a GUI and two known peers to the group fixture. Bob already belongs to the group that
// team() makes and Dee does not, so in manage mode Dee is the only one left to invite.
class GroupDialogWidget : public GroupTest {
  protected:
    static void SetUpTestSuite() { ensureGuiApp(); }
    void SetUp() override {
        GroupTest::SetUp();
        initTheme(96);
        addPeer(peer(kBob, "Bob", "127.0.0.2"));
        addPeer(peer(kDee, "Dee", "127.0.0.4"));
    }
    // Samples 4 pixels from the left edge at half height, where a button shows its fill and not
    // its caption.
    static QColor centre(QWidget* w) {
        const QImage img = w->grab().toImage();
        return img.pixelColor(4, img.height() / 2);
    }
    // True when some pixel of the widget has exactly this colour.
    static bool hasColour(QWidget* w, const QColor& c) {
        // Suits colours whose place is not fixed, such as a caption's. The match is exact, so
        // blended pixels at the edges of letters do not count.
        const QImage img = w->grab().toImage();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y) == c) return true;
        return false;
    }
};

}  // namespace

TEST_F(GroupDialogWidget, CreateModeLayoutLimitAndEmptyName) {
    GroupDialog dlg(nullptr, createDialogModel());
    EXPECT_EQ(dlg.windowTitle(), "建立群聊");
    EXPECT_EQ(dlg.size(), QSize(440, 580));
    // Rows leave 24 pixels on each side: 440 - 2 * 24 = 392. OK ends at 228 + 104 = 332, 12 pixels
    // before Cancel.
    const std::pair<int, QRect> placed[] = {
        {kDlgName, QRect(24, 48, 392, 40)},     {kDlgMembers, QRect(24, 144, 392, 240)},
        {kDlgAllow, QRect(24, 400, 392, 28)},   {kDlgPublic, QRect(24, 432, 392, 28)},
        {kDlgOk, QRect(228, 516, 104, 42)},     {kDlgCancel, QRect(344, 516, 80, 42)},
    };
    for (const auto& [id, r] : placed) {
        // Stops the test on a null control, which the next lines would dereference.
        ASSERT_TRUE(dlg.control(id)) << id;
        EXPECT_EQ(dlg.control(id)->geometry(), r) << id;
        EXPECT_TRUE(dlg.control(id)->isEnabled()) << id;
    }
    auto* list = static_cast<QListWidget*>(dlg.control(kDlgMembers));
    // Both peers are offered, in the order of the model's peers, which the next check relies on.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text().toStdString(), peerText(dlg.model().peers[0]));
    EXPECT_EQ(list->item(0)->sizeHint().height(), 28);
    EXPECT_EQ(static_cast<QCheckBox*>(dlg.control(kDlgPublic))->text(),
              "公开群（可被搜索到群ID/群名并加入）");

    const QImage img = dlg.grab().toImage();
    EXPECT_EQ(img.pixelColor(4, 4), QColor(247, 247, 247));
    EXPECT_EQ(centre(dlg.control(kDlgOk)), colours::brandGreen);
    EXPECT_EQ(centre(dlg.control(kDlgCancel)), colours::white);

    auto* name = static_cast<QLineEdit*>(dlg.control(kDlgName));
    EXPECT_EQ(name->placeholderText(), "给群聊起个名字");
    // 40 characters are typed and 30 stay.
    QTest::keyClicks(name, QString(40, 'x'));
    EXPECT_EQ(name->text().size(), 30);
    // Spaces alone count as no name: OK has to show the message and leave g_groups empty.
    name->setText("   ");
    dlg.press(kDlgOk);
    EXPECT_EQ(infos, std::vector<std::string>{"先给群聊起个名字"});
    // Taken only after press() has returned, so the dialog's own code never runs under it. Being
    // declared after dlg, it is also released before the dialog is destroyed.
    std::lock_guard lock(g_groupsMu);
    EXPECT_TRUE(g_groups.empty());
}

TEST_F(GroupDialogWidget, ManageModeByRole) {
    GroupDialog owner(nullptr, manageOf(team(kMe)));
    EXPECT_EQ(owner.windowTitle(), "群管理");
    EXPECT_EQ(owner.size(), QSize(520, 760));
    // The buttons stand in columns 110 wide and 12 apart: 24, 24 + 122 = 146, 146 + 122 = 268.
    // Publish and Cancel end at 496, which leaves the same 24 pixels on the right.
    const std::pair<int, QRect> placed[] = {
        {kDlgName, QRect(24, 48, 472, 40)},      {kDlgAllow, QRect(24, 100, 472, 28)},
        {kDlgPublic, QRect(24, 128, 472, 28)},   {kDlgAnnounce, QRect(24, 188, 472, 56)},
        {kDlgPublish, QRect(390, 252, 106, 34)}, {kDlgMembers, QRect(24, 324, 472, 120)},
        {kDlgInvite, QRect(24, 488, 472, 100)},  {kDlgAdd, QRect(24, 604, 110, 38)},
        {kDlgKick, QRect(146, 604, 110, 38)},    {kDlgOk, QRect(268, 604, 110, 38)},
        {kDlgLeave, QRect(24, 654, 110, 38)},    {kDlgTransfer, QRect(146, 654, 110, 38)},
        {kDlgCancel, QRect(416, 654, 80, 38)},
    };
    for (const auto& [id, r] : placed) {
        ASSERT_TRUE(owner.control(id)) << id;
        EXPECT_EQ(owner.control(id)->geometry(), r) << id;
        EXPECT_TRUE(owner.control(id)->isEnabled()) << id;
    }
    auto* members = static_cast<QListWidget*>(owner.control(kDlgMembers));
    ASSERT_EQ(members->count(), 3);
    // Row 1 carries both marks, owner and self, so the owner is not moved to the top of the list.
    EXPECT_EQ(members->item(1)->text(), "Me（群主）（我）");
    EXPECT_EQ(static_cast<QListWidget*>(owner.control(kDlgInvite))->item(0)->text(),
              "Dee（127.0.0.4）");
    EXPECT_EQ(static_cast<QCheckBox*>(owner.control(kDlgPublic))->text(),
              "公开群（可被搜索并加入）· 群ID 12345678");
    // The same control dissolves the group for its owner and leaves it for a member, so the
    // caption has to follow the role.
    EXPECT_EQ(static_cast<QAbstractButton*>(owner.control(kDlgLeave))->text(), "解散群聊");
    EXPECT_TRUE(hasColour(owner.control(kDlgLeave), QColor(230, 67, 64)));
    EXPECT_EQ(centre(owner.control(kDlgAdd)), colours::brandGreen);

    // With Bob as owner, this user is an ordinary member. The new gid keeps the group apart from
    // the one the owner dialog, still alive here, was opened for.
    Group g = team(kBob);
    g.gid = "g2";
    GroupDialog member(nullptr, manageOf(g));
    // A member can change nothing about the group. Add is off as well, because this group does not
    // allow members to invite.
    for (int id : {kDlgName, kDlgAllow, kDlgPublic, kDlgAnnounce, kDlgPublish, kDlgKick, kDlgOk,
                   kDlgTransfer, kDlgAdd})
        EXPECT_FALSE(member.control(id)->isEnabled()) << id;
    for (int id : {kDlgLeave, kDlgCancel, kDlgMembers, kDlgInvite})
        EXPECT_TRUE(member.control(id)->isEnabled()) << id;
    EXPECT_EQ(static_cast<QAbstractButton*>(member.control(kDlgLeave))->text(), "退出群聊");
    // A disabled button loses its green: the fill turns light grey and the caption a darker grey.
    EXPECT_EQ(centre(member.control(kDlgOk)), QColor(0xdc, 0xdc, 0xdc));
    EXPECT_TRUE(hasColour(member.control(kDlgOk), QColor(160, 160, 160)));

    g.gid = "g3";
    // With allow set, an ordinary member may invite, so Add is enabled although Bob is still the
    // owner.
    g.allow = true;
    GroupDialog allowed(nullptr, manageOf(g));
    EXPECT_TRUE(allowed.control(kDlgAdd)->isEnabled());
}

TEST_F(GroupDialogWidget, NoLabelIsDrawnUnderAControl) {
    // Scales 1 and 1.5: rounding at the fractional scale could push a label into a control that it
    // clears at scale 1.
    for (double dpi : {96.0, 144.0}) {
        initTheme(dpi);
        for (bool manage : {false, true}) {
            SCOPED_TRACE(manage ? "manage" : "create");
            GroupDialog dlg(nullptr, manage ? manageOf(team(kMe)) : createDialogModel());
            // One list of ids serves both modes, because an id whose control() is null in the
            // current mode is skipped.
            for (const QRect& label : dlg.labelRects(dlg.width()))
                for (int id : {kDlgName, kDlgAllow, kDlgPublic, kDlgAnnounce, kDlgPublish,
                               kDlgMembers, kDlgInvite, kDlgAdd, kDlgKick, kDlgOk, kDlgLeave,
                               kDlgTransfer, kDlgCancel})
                    if (QWidget* c = dlg.control(id))
                        EXPECT_FALSE(label.intersects(c->geometry()))
                            << "label at y " << label.y() << " under control " << id << ", scale "
                            << g_scale;
        }
    }
}

TEST_F(GroupDialogWidget, InvitingFromTheListAndClosingWhenTheGroupGoes) {
    GroupDialog dlg(nullptr, manageOf(team(kMe)));
    dlg.show();
    auto* invite = static_cast<QListWidget*>(dlg.control(kDlgInvite));
    // Row 0 is Dee, the only peer outside the group.
    invite->item(0)->setSelected(true);
    QTest::mouseClick(dlg.control(kDlgAdd), Qt::LeftButton);
    EXPECT_EQ(toasts.back(), "已拉入 1 人");
    // The open dialog refreshes both lists in place: 3 members become 4 and the invite list runs
    // empty.
    EXPECT_EQ(static_cast<QListWidget*>(dlg.control(kDlgMembers))->count(), 4);
    EXPECT_EQ(invite->count(), 0);

    {
        // The inner scope releases the mutex before closeGroupDialogIfGone() runs, so that call is
        // not made with the lock held.
        std::lock_guard lock(g_groupsMu);
        g_groups.erase("g1");
    }
    closeGroupDialogIfGone();
    EXPECT_FALSE(dlg.isVisible());
    // The dialog ends as if cancelled, so code that asks for its result does not take this for an
    // OK.
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}
