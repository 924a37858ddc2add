/*
 * Fixes the order in which Tab walks through the main window by linking each control to the one
 * before it; g_edit must already exist.
 */
#include "ui/accessible_tab_order.h"

#include <QLineEdit>
#include <vector>

#include "ui/buttons.h"
#include "ui/chat_view.h"
#include "ui/main_window.h"
#include "ui/message_edit.h"
#include "ui/search_bar.h"
#include "ui/users_panel.h"

void setMainTabOrder(MainWindow& w) {
    // Tab in the input box moves on instead of typing a tab character.
    g_edit->setTabChangesFocus(true);
    using enum MainControl;
    auto b = [&w](MainControl id) -> QWidget* { return w.button(id); };
    // The sequence here is the tab order, so a new control goes where Tab should reach it.
    const std::vector<QWidget*> order = {
        b(Settings),     b(Refresh),
        w.searchEdit(),  b(AddIp),
        b(Scan),         g_userList,
        b(About),        b(CreateGroup),
        b(Call),         b(VideoCall),
        b(ManageGroup),  b(ChatMenu),
        g_chat,          w.searchBar()->edit(),
        b(CancelAll),    b(File),
        b(Photo),        b(Voice),
        g_edit,          b(Send),
        b(SelectCount),  b(SelectForward),
        b(SelectDelete), b(SelectCancel),
    };
    // Links must be made from front to back, as each call places the second widget after the
    // first.
    for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}
