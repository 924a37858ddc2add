// What a message is. The kinds this program sends and draws have names; a
// header or history line gives its kind as text, read once where the line is
// decoded and written back as the same text. A kind from outside that is none
// of them keeps its text, so it is stored, forwarded and saved byte for byte
// as it came (and drawn as this program draws any message it does not know).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "core/msg_text.h"

class MsgKind {
  public:
    // Unknown: any other text, the empty one (a missing kind) too.
    enum Id : uint8_t { Text, Photo, File, Voice, Call, Unknown };

    // Implicit, so that `m.kind = MsgKind::Photo` and `m.kind == MsgKind::Call` read plainly.
    MsgKind(Id id = Text) : id_(id) {}
    static MsgKind fromWire(std::string_view text);

    Id id() const { return id_; }
    // The text the kind travels and is stored as.
    std::string_view wire() const;
    // Photo, file and voice: a message that stands for a file, whose bytes
    // follow its header on the wire.
    bool hasFile() const { return id_ == Photo || id_ == File || id_ == Voice; }

    // Gives an unknown kind's text the block `share(text)` returns (see TextPool).
    template <class Share>
    void shareText(Share&& share) {
        if (!unknown_.empty()) unknown_ = share(std::string_view(unknown_));
    }

    friend bool operator==(const MsgKind& a, Id b) { return a.id_ == b; }
    friend bool operator==(const MsgKind& a, const MsgKind& b) {
        return a.id_ == b.id_ && a.unknown_ == b.unknown_;
    }
    friend std::ostream& operator<<(std::ostream& os, const MsgKind& k);

  private:
    // The text first: the members after `kind` in Msg fill the bytes behind the id.
    MsgText unknown_;  // the text of an unknown kind, as read
    Id id_;
};
