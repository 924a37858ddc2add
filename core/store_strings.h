// Sharing of the repeated fields of stored messages.
#pragma once

#include "core/entities.h"

// Window thread, as a message enters the store: its sender, conversation,
// kind, time and the like take the blocks other stored messages already
// hold for the same values.
void shareRepeatedFields(Msg& m);
