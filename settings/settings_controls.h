// The settings dialog's buttons, by name: the creation table, the tab
// switch and the command switch all use these.
#pragma once

enum class SettingsControl {
    // The two tab buttons.
    PersonalTab,
    DataTab,
    // The personal tab.
    PickAvatar,
    DefaultAvatar,
    PickDownloadDir,
    DefaultDownloadDir,
    CheckUpdate,
    Save,
    // The data tab.
    ClearHistory,
    OpenDataFolder,
    OpenDownloadsFolder,
    ClearDownloads,
    ClearCache,
    ClearEverything,
    // Below both tabs.
    Cancel,
};
