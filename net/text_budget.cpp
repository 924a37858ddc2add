/*
 * Counts text per address in windows that open with the first accepted message, behind one
 * process-wide lock.
 */
#include "net/text_budget.h"

#include <cstdio>
#include <mutex>

#include "core/clock.h"

namespace {

// Far more addresses than a LAN has; past it, finished windows are dropped.
constexpr size_t kMaxTrackedAddresses = 4096;

}  // namespace

bool TextBudget::take(const std::string& ip, int64_t bytes, int64_t nowMs) {
    if (windows_.size() >= kMaxTrackedAddresses)
        std::erase_if(windows_, [&](const auto& w) { return nowMs - w.second.start >= windowMs_; });
    Window& w = windows_[ip];
    // A new entry has `used` 0, so its window starts now and not at 0.
    if (w.used == 0 || nowMs - w.start >= windowMs_) w = {nowMs, 0};
    // With 15 of 20 MB used, 6 more are refused and `used` stays 15, while 5 still fit.
    if (w.used + bytes > bytes_) return false;
    w.used += bytes;
    return true;
}

bool admitText(const std::string& ip, int64_t bytes) {
    static std::mutex mu;
    static TextBudget budget;
    static std::map<std::string, int64_t> refused;
    std::lock_guard lock(mu);
    if (budget.take(ip, bytes, tickMs())) return true;
    // Bounds the map's size; the logged counts then start again from 1.
    if (refused.size() >= kMaxTrackedAddresses) refused.clear();
    const int64_t n = ++refused[ip];
    std::fprintf(stderr,
                 "parlora: refused a message of %lld bytes of text from %s: over %lld MB a "
                 "minute (%lld refused from there)\n",
                 static_cast<long long>(bytes), ip.c_str(),
                 static_cast<long long>(kTextBudgetBytes >> 20), static_cast<long long>(n));
    return false;
}
