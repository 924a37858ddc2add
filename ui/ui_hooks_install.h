// Points g_ui at the desktop's widgets.
#pragma once

class MainWindow;

void installUiHooks(MainWindow* main);
