/*
 * Answers a screen reader's questions about the users list from live data: UsersRows and the
 * global registries are read again at each query, and no row is cached here. The index ties the
 * pieces together, as the same number picks the row, its rectangle in the panel and the row that
 * is clicked. The row's conversation key then links it to the unread count and to the conversation
 * now open.
 */
#include "ui/accessible_users.h"

#include "core/registries.h"
#include "ui/accessible_painted.h"
#include "ui/theme.h"
#include "ui/users_panel.h"
#include "ui/users_rows.h"

namespace {

// A conversation without an entry counts as zero, and find is used so that asking does not insert
// one. The result is empty for zero, so the caller can append it without a test.
std::string unreadText(const std::string& conv) {
    const auto it = g_unread.find(conv);
    const int n = it == g_unread.end() ? 0 : it->second;
    return n > 0 ? " · 未读 " + std::to_string(n) + " 条" : std::string();
}

std::string groupText(const Group& g) {
    return std::to_string(g.members.size()) + " 人 · 群ID " + g.groupId;
}

// The row's name, and what the screen reader says after it.
std::pair<std::string, std::string> rowTexts(const UsersRow& row) {
    switch (row.kind) {
        case RowKind::Public:
            return {"公共广场", "所有人可见"};
        case RowKind::Group: {
            std::string about = "群聊 · " + groupText(*row.group);
            if (row.group->owner == g_myCid) about += " · 你是群主";
            return {row.group->name, about};
        }
        case RowKind::FoundGroup:
            return {row.group->name, "公开群 · " + groupText(*row.group) + " · 可加入"};
        case RowKind::User: {
            const User& u = *row.user;
            return {u.cid == g_myCid ? u.name + "（我）" : u.name, "在线 · " + u.ip};
        }
        case RowKind::Offline:
            return {row.user->name, "离线"};
        case RowKind::None:
            break;
    }
    return {};
}

class UsersAccessible : public AccessiblePainted {
  public:
    explicit UsersAccessible(UsersPanel* panel)
        : AccessiblePainted(panel, QAccessible::List, "会话列表"), panel_(panel) {}

    int partCount() const override { return UsersRows().count(); }
    PaintedPart part(int index) const override {
        const UsersRows rows;
        const UsersRow row = rows.at(index);
        const std::string conv = rowConversation(row);
        auto [name, about] = rowTexts(row);
        if (!conv.empty()) about += unreadText(conv);
        PaintedPart p;
        p.role = QAccessible::ListItem;
        p.name = qs(name);
        p.description = qs(about);
        p.rect = panel_->rowRect(index);
        p.state.focusable = true;
        // A row with no conversation key can be neither selectable nor selected. Without the
        // emptiness test in the next line, an empty g_currentConv would match such a row.
        p.state.selectable = !conv.empty();
        p.state.selected = !conv.empty() && conv == g_currentConv;
        p.pressable = true;
        return p;
    }
    void pressPart(int index) override { panel_->clickRow(index); }
    int focusedPart() const override { return panel_->keyRow(); }

  private:
    UsersPanel* panel_;
};

}  // namespace

QAccessibleInterface* makeUsersAccessible(UsersPanel* panel) {
    return new UsersAccessible(panel);
}
