/*
 * Adds the desktop's callbacks after the shared wiring; g_main is read when the settings command
 * runs, not here.
 */
#include "app/desktop_wiring.h"

#include "app/feature_wiring.h"
#include "app/startup.h"
#include "settings/settings_dialog.h"
#include "ui/call_window.h"
#include "ui/main_window.h"
#include "ui/tray.h"

void wireDesktop() {
    wireFeatures();
    installCallWindow();
    setTrayExit([] { exitNow(); });
    setSettingsCommand([] { showSettingsDialog(g_main); });
}
