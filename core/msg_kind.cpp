/*
 * Maps kind text to an id and back by array position; text matching no name becomes Unknown and
 * keeps its own copy.
 */
#include "core/msg_kind.h"

#include <iterator>
#include <ostream>

namespace {

// In the order of MsgKind::Id.
constexpr std::string_view kWireNames[] = {"text", "photo", "file", "voice", "call"};
// Unknown comes last, so its value, 5, must equal the number of names.
static_assert(std::size(kWireNames) == MsgKind::Unknown);

}  // namespace

MsgKind MsgKind::fromWire(std::string_view text) {
    for (size_t i = 0; i < std::size(kWireNames); ++i)
        if (text == kWireNames[i]) return MsgKind(static_cast<Id>(i));
    MsgKind k(Unknown);
    k.unknown_ = text;
    return k;
}

std::string_view MsgKind::wire() const {
    return id_ == Unknown ? std::string_view(unknown_) : kWireNames[id_];
}

std::ostream& operator<<(std::ostream& os, const MsgKind& k) {
    return os << k.wire();
}
