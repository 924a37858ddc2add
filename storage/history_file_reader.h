// Reading history.txt for loading: opened once, its identity taken then, and
// its lines read by byte range, so that several threads can each decode a
// part of a long history. Every read goes through a buffer of its own of a
// few megabytes, refilled in place: the file is never held whole. Opening and
// reading go through core/data_file_read.h, where tests make them fail.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "storage/history_file.h"

class HistoryFileReader {
  public:
    HistoryFileReader() = default;
    HistoryFileReader(const HistoryFileReader&) = delete;
    HistoryFileReader& operator=(const HistoryFileReader&) = delete;
    ~HistoryFileReader();

    // False when the file cannot be opened (or is a folder); error() says why.
    bool open(const std::string& path);
    int error() const { return error_; }
    // The file as opened; unknown when its size could not be read, and then
    // size() is UINT64_MAX (read to its end).
    const HistoryFileId& id() const { return id_; }
    uint64_t size() const { return id_.known ? id_.size : UINT64_MAX; }

    // Any thread. Calls each(lines, offset), in order, with runs of whole
    // lines (each ending in its line feed, but the file's last line may lack
    // one) that together are the lines starting in [from, to) of the file as
    // opened. False when a read failed or the file ended early, and then
    // `error` (if given) gets the read's errno, or ENODATA for the early end.
    bool readLines(uint64_t from, uint64_t to,
                   const std::function<void(std::string_view, uint64_t)>& each,
                   int* error = nullptr) const;

    // True when this file, as opened, ends in exactly every byte of `tail`.
    bool endsWith(const HistoryFileReader& tail) const;

  private:
    int fd_ = -1;
    int error_ = 0;
    HistoryFileId id_;
};
