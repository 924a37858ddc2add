// What history.txt should hold, kept by the writer thread without a copy of
// the lines already on disk: the content is a list of pieces, each either a
// byte range of the file as last written or bytes not written yet, and the
// end of every line in it. Removing lines only cuts pieces; no text is held
// for the lines the file already has.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class HistoryContent {
  public:
    struct Piece {
        bool inFile;  // a range of the file, else of the unwritten bytes
        uint64_t at;
        uint64_t len;
    };

    void clear();
    // Room for this many more lines without growing (a history being loaded).
    void reserveLines(size_t more) { ends_.reserve(ends_.size() + more); }
    // Whole lines, each ending in a line feed, added at the end.
    void appendLines(std::string_view lines);
    // One whole line that the file already holds at [at, at + len).
    void appendFileLine(uint64_t at, uint64_t len);
    // Indices ascending, as the lines are numbered now.
    void removeLines(const std::vector<size_t>& ascending);

    size_t lineCount() const { return ends_.size(); }
    uint64_t size() const { return ends_.empty() ? 0 : ends_.back(); }
    const std::vector<Piece>& pieces() const { return pieces_; }
    std::string_view unwritten(const Piece& p) const {
        return std::string_view(unwritten_).substr(p.at, p.len);
    }
    // True when the content is the file's first `prefix` bytes followed by
    // unwritten bytes only: an append can bring the file up to date.
    bool isFilePrefixPlusTail(uint64_t& prefix) const;
    // The unwritten bytes after the file's prefix, back to back.
    std::string tail() const;
    // True when the content is exactly the file's first `fileSize` bytes.
    bool isWholeFile(uint64_t fileSize) const;
    // After a write that left the file holding exactly this content.
    void fileHoldsAll();

  private:
    void addPiece(Piece p);
    std::vector<Piece> pieces_;
    std::string unwritten_;
    std::vector<uint64_t> ends_;  // end offset of each line in the content
};
