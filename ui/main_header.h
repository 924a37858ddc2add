// The conversation header's texts and the group announcement.
#pragma once

#include <string>

struct HeaderTexts {
    std::string title;
    std::string subtitle;
};
// Title and subtitle for a conversation, from the window thread's copies of peers and groups.
HeaderTexts headerTexts(const std::string& conv);
// The announcement of the current group conversation; empty elsewhere.
std::string currentAnnouncementText();
// "在线用户（n）"'s n: the entries of g_usersUi, the own one included.
int onlineCount();
// The caption over the users list, "在线用户（n）".
std::string onlineCaption();
