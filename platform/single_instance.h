// One running copy per data folder. The first copy holds an flock on a lock
// file and listens on a local socket; a later copy asks it to come forward.
#pragma once

#include <functional>
#include <string>

#include "platform/startup_token.h"

// Must be called after the Qt application object exists. Returns true when
// this process is now the one copy (onActivate then runs on this thread each
// time a later copy asks). Returns false when another copy runs; it has been
// asked to come forward (handing on the captured start-up token) and this
// process should exit with code 0. With `restart`, waits up to 5 s for the
// other copy to end first.
bool acquireSingleInstance(const std::string& dataDir, bool restart, std::function<void()> onActivate);
// The start-up token the latest request to come forward carried (none if
// it had none), taken once: onActivate reads it.
StartupToken takeActivationToken();
