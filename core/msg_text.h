// The text fields of a message. A stored history has a million messages whose
// fields are mostly empty or repeat (sender, conversation, kind, time), so a
// field is one pointer: null when empty, else an immutable block that copies
// share. A copy (a send job, a forwarded message) costs a count, not the text;
// the store gives equal values one block (storeStrings below). The count is
// atomic: copies live on worker threads too.
//
// It reads as a const std::string& and a std::string_view, compares with any
// string, and takes a new value by assignment; a change makes a new block, so
// other holders keep theirs.
#pragma once

#include <atomic>
#include <compare>
#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

class MsgText {
  public:
    MsgText() = default;
    // Explicit from std::string, so that `cond ? aString : msg.text` has one
    // meaning (a std::string); assignment from any string stays plain.
    explicit MsgText(std::string&& s) { set(std::move(s)); }
    explicit MsgText(const std::string& s) { set(std::string(s)); }
    explicit MsgText(std::string_view s) { set(std::string(s)); }
    MsgText(const char* s) { set(std::string(s)); }
    MsgText& operator=(std::string&& s) { return *this = MsgText(std::move(s)); }
    MsgText& operator=(const std::string& s) { return *this = MsgText(s); }
    MsgText& operator=(std::string_view s) { return *this = MsgText(s); }
    MsgText& operator=(const char* s) { return *this = MsgText(s); }
    MsgText(const MsgText& o) noexcept : b_(o.b_) { ref(); }
    MsgText(MsgText&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
    MsgText& operator=(const MsgText& o) noexcept {
        MsgText(o).swap(*this);
        return *this;
    }
    MsgText& operator=(MsgText&& o) noexcept {
        MsgText(std::move(o)).swap(*this);
        return *this;
    }
    ~MsgText() { unref(); }
    void swap(MsgText& o) noexcept { std::swap(b_, o.b_); }

    const std::string& str() const { return b_ ? b_->s : empty_(); }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }

    bool empty() const { return !b_; }
    size_t size() const { return str().size(); }
    size_t length() const { return str().size(); }
    const char* data() const { return str().data(); }
    const char* c_str() const { return str().c_str(); }
    char operator[](size_t i) const { return str()[i]; }
    char front() const { return str().front(); }
    char back() const { return str().back(); }
    std::string::const_iterator begin() const { return str().begin(); }
    std::string::const_iterator end() const { return str().end(); }
    std::string substr(size_t pos = 0, size_t n = std::string::npos) const {
        return str().substr(pos, n);
    }
    template <class... A>
    size_t find(A&&... a) const {
        return str().find(std::forward<A>(a)...);
    }
    template <class... A>
    size_t rfind(A&&... a) const {
        return str().rfind(std::forward<A>(a)...);
    }
    template <class... A>
    size_t find_first_of(A&&... a) const {
        return str().find_first_of(std::forward<A>(a)...);
    }
    template <class... A>
    size_t find_last_of(A&&... a) const {
        return str().find_last_of(std::forward<A>(a)...);
    }
    template <class... A>
    int compare(A&&... a) const {
        return str().compare(std::forward<A>(a)...);
    }
    bool starts_with(std::string_view s) const { return std::string_view(*this).starts_with(s); }
    bool ends_with(std::string_view s) const { return std::string_view(*this).ends_with(s); }

    void clear() { MsgText().swap(*this); }
    MsgText& operator+=(std::string_view s) {
        *this = MsgText(str() + std::string(s));
        return *this;
    }

    // Whether two fields share one block (so equal without comparing bytes).
    bool sameBlock(const MsgText& o) const { return b_ == o.b_; }

    friend bool operator==(const MsgText& a, const MsgText& b) {
        return a.b_ == b.b_ || a.str() == b.str();
    }
    template <class T>
        requires(!std::same_as<T, MsgText> && std::convertible_to<const T&, std::string_view>)
    friend bool operator==(const MsgText& a, const T& b) {
        return std::string_view(a) == std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const MsgText& a, const MsgText& b) {
        return std::string_view(a) <=> std::string_view(b);
    }
    template <class T>
        requires(!std::same_as<T, MsgText> && std::convertible_to<const T&, std::string_view>)
    friend std::strong_ordering operator<=>(const MsgText& a, const T& b) {
        return std::string_view(a) <=> std::string_view(b);
    }
    friend std::string operator+(const MsgText& a, const MsgText& b) { return a.str() + b.str(); }
    template <class T>
        requires(!std::same_as<T, MsgText> && std::convertible_to<const T&, std::string_view>)
    friend std::string operator+(const MsgText& a, const T& b) {
        return a.str() + std::string(std::string_view(b));
    }
    template <class T>
        requires(!std::same_as<T, MsgText> && std::convertible_to<const T&, std::string_view>)
    friend std::string operator+(const T& a, const MsgText& b) {
        return std::string(std::string_view(a)) + b.str();
    }
    friend std::ostream& operator<<(std::ostream& os, const MsgText& t);
    friend MsgText storeText(std::string_view s);

  private:
    struct Block {
        std::atomic<uint32_t> refs{1};
        std::string s;
    };
    static const std::string& empty_();
    void set(std::string&& s);
    void ref() const {
        if (b_) b_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    void unref() {
        if (b_ && b_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete b_;
    }
    Block* b_ = nullptr;
};

// Window thread: one block for each distinct value among the stored
// messages' repeated fields. Returns the shared block holding `s`.
MsgText storeText(std::string_view s);
