/*
 * Searches one conversation by folding the needle once and comparing it byte by byte against each
 * candidate text, which is folded along the way. The finder wraps this scan with the previous
 * query and its hits, and filters those hits instead of scanning anew when the new query can only
 * match a subset of them.
 */
#include "conversations/find_text.h"

#include <algorithm>

#include "core/text.h"

namespace {

inline char fold(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// What of a message the search looks at.
const std::string* searchedText(const Msg& m) {
    if (m.kind == MsgKind::Text) return &m.text.str();
    if (m.kind == MsgKind::File || m.kind == MsgKind::Photo) return &m.fileName.str();
    return nullptr;
}

bool matches(const Msg& m, const std::string& folded) {
    const std::string* text = searchedText(m);
    return text && containsFolded(*text, folded);
}

}  // namespace

bool containsFolded(const std::string& hay, const std::string& needle) {
    // The size check also keeps the subtraction for last from wrapping; hay "Abc" and needle "bc"
    // give last = 1, the final start that fits.
    if (needle.empty() || hay.size() < needle.size()) return false;
    const char first = needle[0];
    const char firstUpper = first >= 'a' && first <= 'z' ? char(first - 'a' + 'A') : first;
    const size_t last = hay.size() - needle.size();
    for (size_t i = 0; i <= last; ++i) {
        if (hay[i] != first && hay[i] != firstUpper) continue;
        size_t k = 1;
        while (k < needle.size() && fold(hay[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

std::vector<Msg*> findInConversation(const std::vector<Msg*>& msgs, const std::string& conv,
                                     const std::string& needle) {
    std::vector<Msg*> hits;
    const std::string folded = lowerW(needle);
    if (folded.empty()) return hits;
    for (Msg* m : msgs)
        if (m->conv == conv && matches(*m, folded)) hits.push_back(m);
    return hits;
}

const std::vector<Msg*>& ConversationFinder::find(const std::vector<Msg*>& msgs,
                                                  const std::string& conv,
                                                  const std::string& needle) {
    const std::string& lastMid = msgs.empty() ? std::string() : msgs.back()->mid;
    // A message holding "rep" also holds "re", so a longer needle can only lose hits. Size and
    // last id together reveal a changed store: a removal alone changes the size, and a removal
    // plus an arrival changes the last id.
    const bool narrowing = conv == conv_ && storeSize_ == msgs.size() && lastMid == lastMid_ &&
                           !needle_.empty() && needle.rfind(needle_, 0) == 0;
    if (narrowing) {
        const std::string folded = lowerW(needle);
        std::erase_if(hits_, [&](const Msg* m) { return !matches(*m, folded); });
    } else {
        hits_ = findInConversation(msgs, conv, needle);
    }
    conv_ = conv;
    needle_ = needle;
    storeSize_ = msgs.size();
    lastMid_ = lastMid;
    return hits_;
}
