// The folders the program keeps its files in. Each function creates its
// folder (creation failures are ignored) and returns it without a trailing "/".
#pragma once

#include <string>

std::string homeDir();
// $XDG_DATA_HOME/parlora (default ~/.local/share/parlora), private to the user.
std::string appDataDir();
// $XDG_CONFIG_HOME/parlora: where older copies kept their data; only read.
std::string previousDataDir();
// $XDG_CACHE_HOME/Parlora (default ~/.cache/Parlora), private to the user.
std::string tempDir();
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart): the desktop's
// programs to start at login. Not created here.
std::string autostartDir();
// The chosen download folder, else XDG_DOWNLOAD_DIR (or ~/Downloads) + /parlora.
std::string downloadsDir();
// The download folder used when none is chosen (not created here).
std::string defaultDownloadsDir();
std::string avatarPath();
std::string settingsPath();

// Makes the data and cache folders private to the user again, also when an
// earlier copy or the user made them with wider modes.
void tightenFolderModes();

// Copies settings.txt, groups.txt and avatar.jpg from the previous folder
// into the data folder where they are missing there. Failures are ignored.
void moveFromPreviousFolder();
