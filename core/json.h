// The one encoder and decoder for the flat JSON objects of string values that
// every file line and wire header uses. The decoder is a forgiving scanner:
// it never fails, it returns what it could read.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/msg_text.h"

using JsonPairs = std::vector<std::pair<std::string, std::string>>;

// Appends "key":"value" pairs in order; keys are written as they are.
class JsonWriter {
  public:
    JsonWriter() { out_.reserve(256); }
    explicit JsonWriter(size_t expectedSize) { out_.reserve(expectedSize); }
    JsonWriter& add(std::string_view key, std::string_view value);
    JsonWriter& add(std::string_view key, const char* value) {
        return add(key, std::string_view(value));
    }
    JsonWriter& add(std::string_view key, const std::string& value) {
        return add(key, std::string_view(value));
    }
    JsonWriter& add(std::string_view key, const MsgText& value) {
        return add(key, std::string_view(value));
    }
    JsonWriter& add(std::string_view key, int64_t value);
    JsonWriter& add(std::string_view key, int32_t value) { return add(key, int64_t{value}); }
    JsonWriter& addFlag(std::string_view key, bool value) { return add(key, value ? "1" : "0"); }
    // The finished record, without a line break.
    std::string finish() &&;

  private:
    std::string out_ = "{";
    bool first_ = true;
};

std::string buildJson(const JsonPairs& pairs);
std::string buildJson(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

// Decoded record: one value per key (the last occurrence wins), ordered by
// byte comparison of the keys. A missing key reads as empty.
class JsonMap {
  public:
    std::string get(std::string_view key) const { return std::string(view(key)); }
    std::string_view view(std::string_view key) const;
    bool has(std::string_view key) const;
    // Lenient decimal: optional blanks and sign, digits up to the first other byte.
    int64_t getInt(std::string_view key) const;
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    JsonPairs items() const;

  private:
    friend JsonMap parseJson(std::string_view input);
    struct Entry {
        uint64_t keyHead;  // the key's first 8 bytes, big-endian: most orderings end here
        uint32_t keyAt, keyLen, valAt, valLen;
    };
    std::string_view keyOf(const Entry& e) const { return {buf_.data() + e.keyAt, e.keyLen}; }
    bool keyLess(const Entry& e, uint64_t head, std::string_view key) const {
        return e.keyHead != head ? e.keyHead < head : keyOf(e) < key;
    }
    const Entry* find(std::string_view key) const;
    std::string buf_;  // every decoded key and value, back to back
    std::vector<Entry> entries_;
};

JsonMap parseJson(std::string_view input);

// Reads a JSON string starting at the double quote at `pos`. On success
// stores the decoded bytes, moves `pos` past the closing quote, returns true.
bool parseJsonString(std::string_view text, size_t& pos, std::string& out);

// Lenient decimal conversion used for every number read from a record.
int64_t lenientInt(std::string_view s);
