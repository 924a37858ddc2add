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
    auto b = [&w](int id) -> QWidget* { return w.button(id); };
    const std::vector<QWidget*> order = {
        b(113), b(122), w.searchEdit(), b(120), b(121), g_userList, b(110),
        b(111), b(124), b(125),         b(112), b(114), g_chat,     w.searchBar()->edit(),
        b(106), b(102), b(103),         b(123), g_edit, b(101),     b(115),
        b(116), b(117), b(118),
    };
    for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}
