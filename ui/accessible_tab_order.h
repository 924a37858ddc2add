// The main window's Tab order: down the left column (settings, refresh,
// search, add-by-address, scan, the users list, about, new group), then the
// right side (call and group buttons, conversation menu, the messages, the
// search bar over them, transfers, compose buttons, the input box, send, the selection bar).
#pragma once

class MainWindow;

void setMainTabOrder(MainWindow& w);
