#pragma once

#include "core/json.h"

// The own identity and folders, as the ready and state events print them.
JsonPairs identityPairs();
void registerCoreCommands();
