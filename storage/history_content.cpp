/*
 * Tracks the file's intended bytes as an ordered list of pieces, next to a table of line ends
 * counted from the start of the content. Appending extends both together, and removal renumbers
 * the ends and then cuts the pieces to match. The three queries tell which kind of write is
 * needed, if any. After a successful write, fileHoldsAll must run, because the old pieces still
 * hold offsets into the previous file.
 */
#include "storage/history_content.h"

#include <algorithm>
#include <cstring>

// Swapping with an empty object gives the memory back, where clear() would keep the capacity.
void HistoryContent::clear() {
    pieces_.clear();
    std::string().swap(unwritten_);
    std::vector<uint64_t>().swap(ends_);
}

void HistoryContent::addPiece(Piece p) {
    if (p.len == 0) return;
    if (!pieces_.empty()) {
        Piece& last = pieces_.back();
        // Joins neighbours from the same source: file ranges [0, 10) and [10, 15) become one piece
        // of 15 bytes. isWholeFile relies on this, as it accepts a single piece only.
        if (last.inFile == p.inFile && last.at + last.len == p.at) {
            last.len += p.len;
            return;
        }
    }
    pieces_.push_back(p);
}

void HistoryContent::appendLines(std::string_view lines) {
    const uint64_t base = size();
    // Must precede the append below, since the piece starts at the old end of unwritten_.
    addPiece({false, unwritten_.size(), lines.size()});
    unwritten_ += lines;
    for (size_t at = 0; at < lines.size();) {
        const void* nl = std::memchr(lines.data() + at, '\n', lines.size() - at);
        at = nl ? static_cast<size_t>(static_cast<const char*>(nl) - lines.data()) + 1
                : lines.size();
        ends_.push_back(base + at);
    }
}

void HistoryContent::appendFileLine(uint64_t at, uint64_t len) {
    const uint64_t base = size();
    addPiece({true, at, len});
    ends_.push_back(base + len);
}

// With ends 10, 25, 40 and index 1 removed, the kept ranges are [0, 10) and [25, 40), and the ends
// become 10 and 25.
void HistoryContent::removeLines(const std::vector<size_t>& ascending) {
    if (ascending.empty()) return;
    // The byte ranges that stay, and the new line ends.
    struct Range {
        uint64_t from, to;
    };
    std::vector<Range> kept;
    size_t keptLines = 0, r = 0;
    uint64_t start = 0, removedBytes = 0;
    for (size_t i = 0; i < ends_.size(); ++i) {
        const uint64_t end = ends_[i];
        if (r < ascending.size() && ascending[r] == i) {
            ++r;
            removedBytes += end - start;
        } else {
            if (!kept.empty() && kept.back().to == start)
                kept.back().to = end;
            else
                kept.push_back({start, end});
            ends_[keptLines++] = end - removedBytes;  // keptLines <= i: only read entries change
        }
        start = end;
    }
    ends_.resize(keptLines);

    // Cut the pieces to the kept ranges, walking both in order.
    std::vector<Piece> old;
    old.swap(pieces_);
    uint64_t pieceStart = 0;
    size_t k = 0;
    for (const Piece& p : old) {
        const uint64_t pieceEnd = pieceStart + p.len;
        while (k < kept.size() && kept[k].from < pieceEnd) {
            const uint64_t from = std::max(kept[k].from, pieceStart);
            const uint64_t to = std::min(kept[k].to, pieceEnd);
            if (from < to) addPiece({p.inFile, p.at + (from - pieceStart), to - from});
            // k stays put so that the next piece supplies the rest of this range.
            if (kept[k].to > pieceEnd) break;  // continues in the next piece
            ++k;
        }
        pieceStart = pieceEnd;
    }
    if (pieces_.empty() || ends_.empty()) {
        pieces_.clear();
        std::string().swap(unwritten_);
    }
}

bool HistoryContent::isFilePrefixPlusTail(uint64_t& prefix) const {
    prefix = 0;
    size_t i = 0;
    if (!pieces_.empty() && pieces_[0].inFile) {
        if (pieces_[0].at != 0) return false;
        prefix = pieces_[0].len;
        i = 1;
    }
    for (; i < pieces_.size(); ++i)
        if (pieces_[i].inFile) return false;
    return true;
}

std::string HistoryContent::tail() const {
    std::string out;
    for (const Piece& p : pieces_)
        if (!p.inFile) out += unwritten(p);
    return out;
}

bool HistoryContent::isWholeFile(uint64_t fileSize) const {
    if (pieces_.empty()) return fileSize == 0;
    return pieces_.size() == 1 && pieces_[0].inFile && pieces_[0].at == 0 &&
           pieces_[0].len == fileSize;
}

void HistoryContent::fileHoldsAll() {
    pieces_.clear();
    std::string().swap(unwritten_);
    // size() comes from ends_, which a write leaves unchanged.
    addPiece({true, 0, size()});
}
