// What a screen reader finds in the users list: one list item per row, with
// its name, online state, unread count and whether it is the conversation shown.
#pragma once

#include <QAccessibleInterface>

class UsersPanel;

QAccessibleInterface* makeUsersAccessible(UsersPanel* panel);
