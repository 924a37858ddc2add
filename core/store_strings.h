// Sharing of the repeated fields of stored messages.
#pragma once

#include <array>
#include <string_view>
#include <unordered_map>

#include "core/entities.h"

// Window thread, as a message enters the store: its sender, conversation,
// kind, time and the like take the blocks other stored messages already
// hold for the same values.
void shareRepeatedFields(Msg& m);

// One block for each distinct value given to it, for one thread at a time
// (a part of a history being loaded, on a thread of its own). Nearly every
// value repeats one seen shortly before, so most find their block among the
// recent ones without a look-up in the table.
class TextPool {
  public:
    MsgText operator()(std::string_view s);

  private:
    std::array<MsgText, 4096> recent_;
    std::unordered_map<std::string_view, MsgText> all_;  // keyed by the block's own bytes
};
