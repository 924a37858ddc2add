// Points g_ui at the desktop's widgets.
#pragma once

class MainWindow;

void installUiHooks(MainWindow* main);
// Before the main window exists: what start-up has to say comes in a box of its own.
void installStartupHooks();
