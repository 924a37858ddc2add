#pragma once

#include <string>

// Copies src to dst, replacing dst. The bytes go to a new file beside dst that
// is renamed over it only when complete, so a failed copy leaves dst as it was
// (and copying a file onto itself is harmless).
bool copyFileReplacing(const std::string& src, const std::string& dst);
