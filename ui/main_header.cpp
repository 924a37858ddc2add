/*
 * Turns a conversation id into the title and subtitle shown above the chat, and counts the online
 * users for the panel caption. Groups and peers are looked up by linear search in g_groupsUi and
 * g_usersUi, and an id found in neither still gets a generic text.
 */
#include "ui/main_header.h"

#include "core/entities.h"
#include "core/registries.h"
#include "groups/events/local_groups.h"

namespace {

const Group* uiGroup(const std::string& conv) {
    if (!isGroupConv(conv)) return nullptr;
    const std::string gid = groupIdOfConv(conv);
    for (const Group& g : g_groupsUi)
        if (g.gid == gid) return &g;
    return nullptr;
}

// Null when the peer is not in the online list, which headerTexts shows as offline.
const User* uiUser(const std::string& cid) {
    for (const User& u : g_usersUi)
        if (u.cid == cid) return &u;
    return nullptr;
}

}  // namespace

int onlineCount() {
    return static_cast<int>(g_usersUi.size());
}

std::string onlineCaption() {
    return "在线用户（" + std::to_string(onlineCount()) + "）";
}

HeaderTexts headerTexts(const std::string& conv) {
    if (conv == kPublicConv) {
        const int n = onlineCount();
        std::string sub = std::to_string(n) + " 人在线";
        // The count includes the own entry, so 1 means nobody else is here.
        if (n <= 1) sub += " · 等待其他人打开 Parlora";
        return {"公共广场", sub};
    }
    if (conv == g_myCid) return {g_myName.get() + "（我）", "和自己对话"};
    if (isGroupConv(conv)) {
        const Group* g = uiGroup(conv);
        if (!g) return {"群聊", "群聊"};
        std::string sub = "群聊 · " + std::to_string(g->members.size()) + " 人 · ";
        if (g->owner == g_myCid) {
            sub += "你是群主";
        } else {
            auto it = g->names.find(g->owner);
            // An owner without a known name leaves the name blank.
            sub += "群主 " + (it == g->names.end() ? std::string() : it->second);
        }
        return {g->name, sub};
    }
    auto name = g_convNames.find(conv);
    HeaderTexts t{name == g_convNames.end() ? "私聊" : name->second, "私聊"};
    const User* u = uiUser(conv);
    t.subtitle += u ? " · " + u->ip + " · 在线" : " · 对方离线";
    return t;
}

std::string currentAnnouncementText() {
    return currentAnnouncement();
}
