#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Starts this program's own executable again with `args`, sharing only the
// standard streams (no socket, lock or file of this process leaks into it).
// The new process id, or -1 when it could not be started.
pid_t spawnSelf(const std::vector<std::string>& args);
