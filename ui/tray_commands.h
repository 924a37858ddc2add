// The tray menu's items, by name. The menu keeps each as its action's data.
#pragma once

enum class TrayCommand {
    Open,
    Notifications,
    Exit,
    Diagnostics,
    Autostart,
};
