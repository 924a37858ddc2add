// How much message text one source address may bring: beyond a generous
// budget per minute its messages are refused before they are stored, and
// every refusal is logged on standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

inline constexpr int64_t kTextBudgetBytes = 20 << 20;
inline constexpr int64_t kTextBudgetWindowMs = 60000;

class TextBudget {
  public:
    explicit TextBudget(int64_t bytes = kTextBudgetBytes, int64_t windowMs = kTextBudgetWindowMs)
        : bytes_(bytes), windowMs_(windowMs) {}
    // True when `ip` may bring `bytes` more at `nowMs`; a refusal takes nothing.
    bool take(const std::string& ip, int64_t bytes, int64_t nowMs);

  private:
    struct Window {
        int64_t start = 0;
        int64_t used = 0;
    };
    int64_t bytes_, windowMs_;
    std::map<std::string, Window> windows_;
};

// The process-wide budget, safe on any thread. On a refusal it writes one
// line naming the address and the number refused from it so far.
bool admitText(const std::string& ip, int64_t bytes);
