// Finding text in the stored messages of one conversation (the chat's
// search bar). Letters A-Z match either case, as the users list's filter does.
#pragma once

#include <string>
#include <vector>

#include "core/entities.h"

// Whether `hay` contains `needle` (already folded to lower case A-Z).
bool containsFolded(const std::string& hay, const std::string& foldedNeedle);

// The messages of `conv` whose text, or file name for photos and files,
// contains the needle, in store order. An empty needle finds nothing.
std::vector<Msg*> findInConversation(const std::vector<Msg*>& msgs, const std::string& conv,
                                     const std::string& needle);

// The same, kept between keystrokes: when the needle only grew and the store
// and conversation are unchanged, only the last hits are searched again.
class ConversationFinder {
  public:
    const std::vector<Msg*>& find(const std::vector<Msg*>& msgs, const std::string& conv,
                                  const std::string& needle);

  private:
    std::string conv_, needle_;
    size_t storeSize_ = 0;
    std::string lastMid_;
    std::vector<Msg*> hits_;
};
