// The per-message menu of the chat view and what its items do.
#pragma once

#include <QPoint>
#include <string>
#include <vector>

#include "core/entities.h"

class QWidget;

enum MessageMenuId {
    kMenuSeparator = 0,
    kMenuQuote = 1,
    kMenuCopy = 2,
    kMenuOpen = 3,
    kMenuSave = 4,
    kMenuSelect = 5,
    kMenuPlay = 6,
    kMenuDelete = 7,
};

struct MessageMenuItem {
    int id;
    std::string label;
};

// The items offered for a message, in menu order.
std::vector<MessageMenuItem> messageMenuItems(const Msg& m);
// Carries out one item for a stored message.
void applyMessageMenu(Msg& m, int id);
// Shows the menu at a screen point, owned by `owner`, and carries out the
// choice if the message is still stored by then. Returns the chosen id, or 0.
int runMessageMenu(Msg* m, QPoint globalPos, QWidget* owner);
// Puts a photo's preview on the clipboard (on white), with the toast.
void copyPhotoToClipboard(Msg& m);
