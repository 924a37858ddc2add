// Lines of the history file: the fourteen stored fields of a message each.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/entities.h"
#include "core/msg_fields.h"
#include "storage/history_codec_exact.h"

// The fields of a line, in the order the encoder writes them.
inline constexpr MsgField kHistoryLineFields[] = {
    MsgField::Mid,       MsgField::Cid,       MsgField::Name,     MsgField::Kind,
    MsgField::Text,      MsgField::FileName,  MsgField::FilePath, MsgField::FileSize,
    MsgField::QuoteName, MsgField::QuoteText, MsgField::QuoteId,  MsgField::Conv,
    MsgField::Time,      MsgField::Av};

// The message's line, ending in a line feed. A stored message's line never
// changes, so it is made once when the message enters the store.
std::string encodeHistoryLine(const Msg& m);
void appendHistoryLine(std::string& out, const Msg& m);

// Fills `out` from one line. False when the line names no conversation; such a
// line is dropped. Missing keys read as empty (a missing kind too). Text goes
// through the usual cleaning (toWide) unless `cleanUtf8` says the line is
// valid UTF-8 without zero bytes, where cleaning could change nothing.
bool decodeHistoryLine(std::string_view line, Msg& out, bool cleanUtf8 = false);

// Valid UTF-8 without a zero byte: text that toWide would leave as it is.
bool isCleanUtf8(std::string_view bytes);

// One line as loading reads it: the encoder's exact layout quickly
// (`exact` then true), any other through decodeHistoryLine. False when the
// line is dropped. `fileClean`: the whole file is valid UTF-8 without zero
// bytes. `share` gives the repeated fields their value (see SharedText).
bool decodeLoadedHistoryLine(std::string_view line, Msg& out, bool fileClean, SharedText share,
                             bool& exact);

// A history line decoded ahead of the store, on any thread.
struct DecodedHistoryLine {
    std::unique_ptr<Msg> msg;
    uint64_t at = 0;          // where the line starts in the file
    uint64_t size = 0;        // its bytes without the line feed
    bool terminated = false;  // it ends in a line feed
    bool asEncoded = false;   // exactly the line the encoder gives for msg
};

// Decodes runs of whole lines (`lines`, which start at `offset` in the file)
// as loading does, appending an entry for each line kept. The repeated
// fields take `pool`'s blocks.
void decodeHistoryLines(std::string_view lines, uint64_t offset, TextPool& pool,
                        std::vector<DecodedHistoryLine>& out);

// Calls `each` with every message a history file holds, in order, as loading
// reads them: lines split at line feeds (a carriage return before one is
// ignored by the decoder), empty lines skipped, lines without a conversation
// dropped.
void decodeHistoryFile(std::string_view file, const std::function<void(Msg&)>& each);
