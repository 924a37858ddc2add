// Telling the user that one of the program's own files cannot be read, and
// what the program does about it.
#pragma once

#include <string>

struct UnreadableFile;

struct DataWarning {
    std::string file;  // the file's full path
    std::string text;  // for the user: the message box, the node's event
    std::string line;  // for standard error, without the program's name
};

// One line on standard error ("parlora: " + line), then g_ui.warnAboutFile.
void warnUser(const DataWarning& warning);

// Settings or groups that exist but cannot be read: the program does not
// start, so that it neither takes a new identity nor replaces the file.
// `holds` says what the file keeps, in the user's words.
DataWarning refusedToStart(const UnreadableFile& file, const std::string& holds);
