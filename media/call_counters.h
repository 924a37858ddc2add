// What the media streams of the current call have moved; reset when a call
// starts, kept after it ends so the last figures can still be read.
#pragma once

#include <atomic>
#include <cstdint>

struct CallCounters {
    std::atomic<uint64_t> audioSent{0}, audioRecv{0};
    std::atomic<uint64_t> framesSent{0}, framesRecv{0};
    // Video chunks of an older frame, and chunks that were refused.
    std::atomic<uint64_t> chunksLate{0}, chunksBad{0};
    void reset() {
        for (auto* c : {&audioSent, &audioRecv, &framesSent, &framesRecv, &chunksLate, &chunksBad})
            c->store(0);
    }
};
