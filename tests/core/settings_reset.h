// Puts the identity and settings globals back to their defaults, as before
// any settings file was read.
#pragma once

#include "core/registries.h"

inline void resetSettingsGlobals() {
    g_myName.set("");
    g_myCid.clear();
    g_myAvVer = 0;
    g_hasAvatar = false;
    g_notify = true;
    g_customDownloadDir.set("");
    g_manualIps.set({});
}
