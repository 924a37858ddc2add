// The main window's buttons, by name: its creation table, the positions
// table, the button painter and the command switch all use these.
#pragma once

enum class MainControl {
    // The profile header and the left panel.
    Settings,
    Refresh,
    AddIp,
    Scan,
    About,
    CreateGroup,
    // The chat header.
    Call,
    VideoCall,
    ManageGroup,
    ChatMenu,
    // The selection bar, shown instead of the compose row in selection mode.
    SelectCount,
    SelectForward,
    SelectDelete,
    SelectCancel,
    // The compose area.
    CancelAll,
    File,
    Photo,
    Voice,
    Send,
};
