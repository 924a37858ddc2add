// The video datagram: "PLV1", big-endian frame id (4), chunk index (2) and
// chunk count (2), then at most 1188 bytes of the frame's JPEG.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kVideoHeaderBytes = 12;
inline constexpr size_t kVideoChunkPayload = 1188;
inline constexpr uint32_t kVideoControlId = 0xFFFFFFFF;
inline constexpr uint32_t kMaxSentChunks = 60000;
inline constexpr uint32_t kMaxReceivedChunks = 2000;
// A frame that gets no chunk for this long is given up.
inline constexpr int64_t kFrameStaleMs = 1000;

// The datagrams of one frame, in order; none when the JPEG is empty or needs
// more than 60,000 chunks.
std::vector<std::string> chunkFrame(uint32_t frameId, std::string_view jpeg);
// "CAMON" or "CAMOFF" as a control datagram.
std::string cameraControlDatagram(bool on);

// Puts received chunks back together, one frame at a time.
class FrameAssembler {
  public:
    enum class Outcome {
        NotVideo,   // no "PLV1" header
        Bad,        // a count or index that cannot be right
        Late,       // a chunk of an older frame
        Duplicate,  // a chunk already stored
        Stored,
        Complete,  // takeFrame() has the JPEG
        CamOn,
        CamOff,
    };
    Outcome feed(std::string_view datagram, int64_t nowMs);
    // The bytes of the frame just completed, in chunk order.
    std::string takeFrame() { return std::move(done_); }

  private:
    void reset();
    bool active_ = false;
    uint32_t frameId_ = 0;
    uint16_t count_ = 0;
    uint16_t received_ = 0;
    int64_t lastChunkMs_ = 0;
    std::vector<std::string> slots_;
    std::vector<bool> filled_;
    std::string done_;
};
