/*
 * Serves wall time, monotonic time and the ids built on the wall clock. nowSeconds adds the shared
 * shift, so shiftWallClock also moves the time part of both kinds of id. tickMs, monoSeconds and
 * nowTime ignore it.
 */
#include "core/clock.h"

#include <sys/random.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "core/registries.h"

namespace {
std::atomic<int64_t> g_wallShift{0};
}

int64_t nowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count() + g_wallShift;
}

void shiftWallClock(int64_t seconds) {
    g_wallShift += seconds;
}

int64_t tickMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t monoSeconds() {
    return tickMs() / 1000;
}

std::string nowTime() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", local.tm_hour, local.tm_min);
    return buf;
}

std::string makeMsgId() {
    static std::atomic<int64_t> counter{0};
    // Counts from 1 in each run; being atomic, it gives two threads in the same second different
    // ids, such as ...-1700000000-1 and ...-1700000000-2.
    int64_t n = ++counter;
    return g_myCid + "-" + std::to_string(nowSeconds()) + "-" + std::to_string(n);
}

bool isClientId(const std::string& cid) {
    return cid.size() == 24 && cid.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string makeClientId() {
    uint32_t r[2] = {0, 0};
    if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
        std::random_device dev;  // never weaker than the kernel source it wraps
        r[0] = dev();
        r[1] = dev();
    }
    char buf[32];
    // Zero padding keeps each group at eight digits, so the three make the 24 that isClientId asks
    // for.
    std::snprintf(buf, sizeof buf, "%08x%08x%08x", r[1], r[0], static_cast<uint32_t>(nowSeconds()));
    return buf;
}
