// Finding the message a quote cites, within the shown conversation.
#pragma once

#include <string>
#include <vector>

#include "core/entities.h"

// The first other message of `conv` whose mid is the quote's id; failing that
// the last one with the quoted name and excerpt; null when none is left.
Msg* findQuoteSource(const std::vector<Msg*>& msgs, const std::string& conv, const Msg& quoting);
