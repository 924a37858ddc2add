// The settings file: seven key=value lines, always written whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/data_file_read.h"

// Applies the first 4095 bytes of a settings file to the identity globals.
void applySettingsText(std::string_view bytes);
// The full file content built from the globals, in the fixed key order.
std::string settingsText();
// Reads settings.txt; a missing file keeps the defaults. One that exists but
// cannot be read is returned and the globals keep the defaults; saveSettings
// then refuses to replace it until a later load reads it.
std::optional<UnreadableFile> loadSettings();
// Replaces values no run could have written: a cid that is not 24 lowercase
// hex digits gets a new one, a name with control characters is made one
// line. True when anything changed (the caller saves).
bool repairSettingsValues();
// Writes settings.txt through a temporary file; false when it failed or
// the file could not be read at load.
bool saveSettings();
