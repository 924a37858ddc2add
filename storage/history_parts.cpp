/*
 * Splits a history file into byte ranges, decodes them in parallel and hands the results over in
 * file order. The calling thread decodes the first range itself, then joins the helpers one by one
 * and passes each result to `take`. The threads share the reader and the starting serial for
 * reading, and each fills only its own LoadedPart, so no lock is needed.
 */
#include "storage/history_parts.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core/entities.h"
#include "core/store_strings.h"

namespace {

// Beyond 8 parts their allocations mostly wait for each other in the kernel.
size_t partsFor(uint64_t size) {
    const char* forced = std::getenv("PARLORA_HISTORY_PART_BYTES");
    const uint64_t perPart =
        forced && std::atoll(forced) > 0 ? static_cast<uint64_t>(std::atoll(forced)) : 16 << 20;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const size_t usable =
        ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? static_cast<size_t>(CPU_COUNT(&cpus)) : 1;
    // A 40 MiB file at 16 MiB per part gives 2, and a 5 MiB file gives 0, raised to 1. The
    // fallback of one processor keeps the upper bound from dropping below the lower one, which
    // std::clamp requires.
    return std::clamp<size_t>(static_cast<size_t>(size / perPart), 1, std::min<size_t>(usable, 8));
}

// Serials for part k start at its own base: only their equality matters.
constexpr uint64_t kSerialsPerPart = uint64_t{1} << 40;

void decodePart(const HistoryFileReader& file, uint64_t from, uint64_t to, const std::string& myCid,
                uint64_t serial, LoadedPart& part) {
    TextPool pool;
    std::unordered_map<std::string_view, size_t> convAt;  // index in convNames
    file.readLines(
        from, to,
        [&](std::string_view lines, uint64_t at) {
            // The callback can run several times for one part, so numbering starts at the lines
            // this call added; earlier ones already have their serials.
            const size_t first = part.lines.size();
            decodeHistoryLines(lines, at, pool, part.lines);
            for (size_t i = first; i < part.lines.size(); ++i) {
                Msg& m = *part.lines[i].msg;
                m.historySerial = ++serial;
                // Own messages carry the user's name, not the other side's.
                if (!isPrivateConv(m.conv) || m.cid == myCid) continue;
                auto [it, added] = convAt.try_emplace(m.conv, part.convNames.size());
                if (added)
                    part.convNames.emplace_back(m.conv, m.name);
                else
                    part.convNames[it->second].second = m.name;
            }
        },
        &part.error);
}

}  // namespace

int decodeInParts(const HistoryFileReader& file, std::string myCid, uint64_t& lastSerial,
                  const TakePart& take) {
    const uint64_t size = file.size();
    const size_t n = file.id().known ? partsFor(size) : 1;
    // The last part takes the remainder: 100 bytes in 3 parts split at 0, 33, 66 and 100.
    const auto bound = [&](size_t k) { return k == n ? size : size / n * k; };
    const auto serialBase = [&](size_t k) { return lastSerial + k * kSerialsPerPart; };
    std::vector<LoadedPart> parts(n);
    const auto decode = [&](size_t k) {
        decodePart(file, bound(k), bound(k + 1), myCid, serialBase(k), parts[k]);
    };
    std::vector<std::thread> helpers(n);
    for (size_t k = 1; k < n; ++k) {
        try {
            helpers[k] = std::thread(decode, k);
        } catch (const std::system_error&) {
            // No thread to be had: this part is decoded here below.
        }
    }
    decode(0);
    int error = 0;
    for (size_t k = 0; k < n; ++k) {
        if (helpers[k].joinable())
            helpers[k].join();
        else if (k > 0)
            decode(k);
        // The first error in file order wins, but `take` still gets the failed part and those
        // after it.
        if (!error) error = parts[k].error;
        take(parts[k], serialBase(k));
    }
    // Running helpers read lastSerial through serialBase, so it may change only after the last
    // join.
    lastSerial = serialBase(n);
    return error;
}
