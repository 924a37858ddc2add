#pragma once

#include "core/json.h"

// The own identity and folders, as the ready and state events print them.
JsonPairs identityPairs();
// Toasts, notifications and message boxes print as events; the node is never in front.
void installCoreHooks();
void registerCoreCommands();
