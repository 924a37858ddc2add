/*
 * Cuts a JPEG into numbered datagrams and joins received ones back into a frame; camera on/off
 * messages travel in the same format under a reserved frame id. The assembler holds one partial
 * frame at a time: feed() fills its slots, and the last missing chunk makes it join them into
 * done_. The caller takes the bytes after Complete, before another frame completes and overwrites
 * them.
 */
#include "media/video_chunks.h"

namespace {

void putBe(std::string& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t getBe(std::string_view in, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
    return v;
}

std::string datagram(uint32_t id, uint32_t index, uint32_t count, std::string_view payload) {
    std::string d = "PLV1";
    d.reserve(kVideoHeaderBytes + payload.size());
    putBe(d, id, 4);
    putBe(d, index, 2);
    putBe(d, count, 2);
    d.append(payload);
    return d;
}

}  // namespace

std::vector<std::string> chunkFrame(uint32_t frameId, std::string_view jpeg) {
    // Rounds up: 1189 bytes give (1189 + 1187) / 1188 = 2 chunks, and an empty JPEG gives 0, so no
    // datagram is made.
    const size_t count = (jpeg.size() + kVideoChunkPayload - 1) / kVideoChunkPayload;
    std::vector<std::string> out;
    if (count < 1 || count > kMaxSentChunks) return out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        out.push_back(datagram(frameId, static_cast<uint32_t>(i), static_cast<uint32_t>(count),
                               jpeg.substr(i * kVideoChunkPayload, kVideoChunkPayload)));
    return out;
}

std::string cameraControlDatagram(bool on) {
    return datagram(kVideoControlId, 0, 1, on ? "CAMON" : "CAMOFF");
}

void FrameAssembler::reset() {
    active_ = false;
    count_ = received_ = 0;
    slots_.clear();
    filled_.clear();
}

FrameAssembler::Outcome FrameAssembler::feed(std::string_view d, int64_t nowMs) {
    if (d.size() < kVideoHeaderBytes || d.substr(0, 4) != "PLV1") return Outcome::NotVideo;
    const uint32_t id = getBe(d, 4, 4);
    const uint32_t index = getBe(d, 8, 2);
    const uint32_t count = getBe(d, 10, 2);
    const std::string_view payload = d.substr(kVideoHeaderBytes);
    if (id == kVideoControlId) return payload == "CAMOFF" ? Outcome::CamOff : Outcome::CamOn;
    if (count == 0 || count > kMaxReceivedChunks || index >= count) return Outcome::Bad;
    // A frame that stopped arriving must not hold back the frames after it,
    // for instance when the peer's stream restarted with low ids.
    if (active_ && nowMs - lastChunkMs_ > kFrameStaleMs) reset();
    if (active_ && id != frameId_) {
        // The unsigned subtraction wraps: with frame 5 active, id 3 gives 2 and is late, while id
        // 6 gives 4294967295 and replaces the unfinished frame. An id 100000 or more behind
        // replaces it too.
        if (static_cast<uint32_t>(frameId_ - id) < 100000u) return Outcome::Late;
        reset();
    }
    if (!active_) {
        active_ = true;
        frameId_ = id;
        count_ = static_cast<uint16_t>(count);
        slots_.assign(count, {});
        filled_.assign(count, false);
    } else if (count != count_) {
        return Outcome::Bad;
    }
    // Set before the duplicate check, so a repeated chunk also keeps the frame from going stale.
    lastChunkMs_ = nowMs;
    if (filled_[index]) return Outcome::Duplicate;
    slots_[index].assign(payload);
    filled_[index] = true;
    // Duplicates have returned above, so received_ reaches count_ only when every slot was filled.
    if (++received_ < count_) return Outcome::Stored;
    done_.clear();
    for (const std::string& s : slots_) done_ += s;
    reset();
    // Chunks with nothing in them make no picture.
    return done_.empty() ? Outcome::Bad : Outcome::Complete;
}
