// Video datagrams as any host may send them, fed one after another into one
// reassembly (the input is cut at every 0xFF 0x00 0xFF marker); a completed
// frame then goes through the bounded decoder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "media/video_chunks.h"
#include "platform/camera.h"
#include "platform/frame_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    static const std::string_view kCut("\xFF\x00\xFF", 3);
    FrameAssembler assembler;
    int64_t now = 0;
    size_t at = 0;
    while (at <= in.size()) {
        size_t end = in.find(kCut, at);
        if (end == std::string_view::npos) end = in.size();
        const std::string_view d = in.substr(at, end - at);
        now += d.empty() ? 0 : static_cast<unsigned char>(d[0]) * 8;  // time passes too
        if (assembler.feed(d, now) == FrameAssembler::Outcome::Complete) {
            const std::string frame = assembler.takeFrame();
            if (frame.empty() || frame.size() > size_t{kMaxReceivedChunks} * 2048) std::abort();
            const Bitmap bmp = decodeFrameWithin(frame, kCameraMaxWidth, kCameraMaxHeight);
            if (!bmp.isNull() && (bmp.width() > kCameraMaxWidth || bmp.height() > kCameraMaxHeight))
                std::abort();
        }
        at = end + kCut.size();
    }
    return 0;
}
