// From start-up to the first window: the entry gate when there is no name
// yet, else the main window.
#pragma once

#include "ui/main_window.h"

// Needs the application object; sets the scale and fonts from the screen.
void startDesktop(const SessionCalls& calls);
