#pragma once

// The program's own version, shown by the about dialog and compared by the update check.
inline constexpr const char* kAppVersion = "2.6.8";
