// Starting the desktop program at login: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/parlora.desktop, present or not.
#pragma once

#include <optional>
#include <string>

std::string autostartPath();
bool autostartEnabled();
// Writes the entry starting `program` (an absolute path), or removes it.
// False when that failed, or when the path cannot be written into an entry.
bool setAutostart(bool on, const std::string& program);
// The entry's text; nothing for a path with a line break or a control character.
std::optional<std::string> autostartEntry(const std::string& program);
// The running program's own path.
std::string ownProgramPath();
