// Sharing of the repeated fields of stored messages.
#pragma once

#include <array>
#include <string_view>

#include "core/entities.h"

// Window thread, as a message enters the store: its sender, conversation,
// kind, time and the like take the blocks other stored messages already
// hold for the same values.
void shareRepeatedFields(Msg& m);

// Window thread: storeText for a long run of messages (a history being
// loaded), remembering the blocks it gave for recent values. Nearly every
// value repeats one seen shortly before, so most take no look-up in the
// store's table.
class StoreTextCache {
  public:
    MsgText operator()(std::string_view s);

  private:
    std::array<MsgText, 4096> recent_;
};
