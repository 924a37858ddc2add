// Cutting frames into datagrams and putting them back together.
#include <gtest/gtest.h>

#include "media/video_chunks.h"

namespace {

using Outcome = FrameAssembler::Outcome;

// Covers both ends of the video path: chunkFrame cuts a frame into numbered datagrams, and
// FrameAssembler::feed takes them one at a time and reports an Outcome. After Complete, takeFrame
// hands over the joined payload. The second argument of feed is the time in milliseconds, so
// timeouts are tested without waiting. Test payloads repeat every 23 bytes, which does not divide
// the 1188-byte chunk size, so swapped chunks would show.
std::string bytes(size_t n, char seed = 'a') {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 23);
    return s;
}

// Builds a datagram by hand, so the layout is checked independently of chunkFrame and invalid
// headers can be made. The 12-byte header is the tag, a 4-byte id, then a 2-byte index and count,
// high byte first.
std::string raw(uint32_t id, uint16_t index, uint16_t count, const std::string& payload) {
    std::string d = "PLV1";
    for (int i = 3; i >= 0; --i) d.push_back(static_cast<char>(id >> (8 * i)));
    d.push_back(static_cast<char>(index >> 8));
    d.push_back(static_cast<char>(index));
    d.push_back(static_cast<char>(count >> 8));
    d.push_back(static_cast<char>(count));
    return d + payload;
}

}  // namespace

// 3000 = 1188 + 1188 + 624, and a full chunk is 1200 bytes with its header.
TEST(VideoChunks, ThreeThousandBytesGoAsThreeChunks) {
    const std::string jpeg = bytes(3000);
    const auto chunks = chunkFrame(7, jpeg);
    ASSERT_EQ(chunks.size(), 3u);
    const size_t payloads[] = {1188, 1188, 624};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(chunks[i].size(), 12 + payloads[i]);
        EXPECT_EQ(chunks[i], raw(7, static_cast<uint16_t>(i), 3,
                                 jpeg.substr(i * 1188, payloads[i])));
    }
}

// An empty frame yields no datagrams, and one byte over 1188 needs a second chunk.
TEST(VideoChunks, EdgesOfTheChunkCount) {
    EXPECT_TRUE(chunkFrame(1, "").empty());
    EXPECT_EQ(chunkFrame(1, bytes(1188)).size(), 1u);
    EXPECT_EQ(chunkFrame(1, bytes(1189)).size(), 2u);
    EXPECT_EQ(chunkFrame(0xFFFFFFF0u, "x")[0].substr(4, 4), std::string("\xFF\xFF\xFF\xF0", 4));
}

// Control messages share the video header but use the highest id, 0xFFFFFFFF. Only the exact
// payload CAMOFF means off; CAMOFFX reads as on.
TEST(VideoChunks, ControlDatagrams) {
    EXPECT_EQ(cameraControlDatagram(false), raw(0xFFFFFFFF, 0, 1, "CAMOFF"));
    EXPECT_EQ(cameraControlDatagram(true), raw(0xFFFFFFFF, 0, 1, "CAMON"));
    FrameAssembler a;
    EXPECT_EQ(a.feed(cameraControlDatagram(false), 0), Outcome::CamOff);
    EXPECT_EQ(a.feed(cameraControlDatagram(true), 0), Outcome::CamOn);
    EXPECT_EQ(a.feed(raw(0xFFFFFFFF, 0, 1, "CAMOFFX"), 0), Outcome::CamOn);
}

// A repeated chunk must not count towards completion, or three arrivals with one repeated would
// pass for a whole frame with a gap.
TEST(VideoAssembly, OutOfOrderChunksMakeTheFrame) {
    const std::string jpeg = bytes(3000);
    auto chunks = chunkFrame(5, jpeg);
    FrameAssembler a;
    EXPECT_EQ(a.feed(chunks[2], 0), Outcome::Stored);
    EXPECT_EQ(a.feed(chunks[0], 0), Outcome::Stored);
    EXPECT_EQ(a.feed(chunks[0], 0), Outcome::Duplicate);
    EXPECT_EQ(a.feed(chunks[1], 0), Outcome::Complete);
    EXPECT_EQ(a.takeFrame(), jpeg);
}

TEST(VideoAssembly, LateChunksOfAnOlderFrameAreIgnored) {
    auto f7 = chunkFrame(7, bytes(2000, 'p'));
    auto f8 = chunkFrame(8, bytes(2000, 'q'));
    FrameAssembler a;
    EXPECT_EQ(a.feed(f7[0], 0), Outcome::Stored);
    EXPECT_EQ(a.feed(f8[0], 0), Outcome::Stored);  // frame 7 is given up
    EXPECT_EQ(a.feed(f7[1], 0), Outcome::Late);
    EXPECT_EQ(a.feed(f8[1], 0), Outcome::Complete);
    EXPECT_EQ(a.takeFrame(), bytes(2000, 'q'));
}

// A count may be 1 to 2000 and the index must be below it, so 1999 of 2000 is the last valid slot.
TEST(VideoAssembly, RefusedHeaders) {
    FrameAssembler a;
    struct Case {
        std::string d;
        Outcome want;
    } cases[] = {
        {"PLV1", Outcome::NotVideo},
        {raw(1, 0, 1, "").replace(0, 4, "PLV2"), Outcome::NotVideo},
        {raw(1, 0, 0, "x"), Outcome::Bad},
        {raw(1, 2, 2, "x"), Outcome::Bad},
        {raw(1, 0, 2001, "x"), Outcome::Bad},
    };
    for (const Case& c : cases) EXPECT_EQ(a.feed(c.d, 0), c.want);
    EXPECT_EQ(a.feed(raw(1, 1999, 2000, "x"), 0), Outcome::Stored);
}

// The first chunk fixes the frame's count. Refused chunks leave the stored part untouched, so the
// frame still completes as "abcd".
TEST(VideoAssembly, AChunkWithAnotherCountIsRefused) {
    FrameAssembler a;
    EXPECT_EQ(a.feed(raw(3, 0, 2, "ab"), 0), Outcome::Stored);
    // Index 4 would lie past the two slots of this frame.
    EXPECT_EQ(a.feed(raw(3, 4, 9, "zz"), 0), Outcome::Bad);
    EXPECT_EQ(a.feed(raw(3, 1, 3, "zz"), 0), Outcome::Bad);
    EXPECT_EQ(a.feed(raw(3, 1, 2, "cd"), 0), Outcome::Complete);
    EXPECT_EQ(a.takeFrame(), "abcd");
}

// As signed numbers 0x80000001 would be negative and look older than 0x7FFFFFFF.
TEST(VideoAssembly, FrameIdsCompareUnsigned) {
    FrameAssembler a;
    // 0x80000001 is above 0x7FFFFFFF, not far below it.
    EXPECT_EQ(a.feed(raw(0x7FFFFFFF, 0, 2, "a"), 0), Outcome::Stored);
    EXPECT_EQ(a.feed(raw(0x80000001, 0, 1, "b"), 0), Outcome::Complete);
    EXPECT_EQ(a.feed(raw(0x80000002, 0, 2, "c"), 0), Outcome::Stored);
    EXPECT_EQ(a.feed(raw(0x80000001, 1, 2, "d"), 0), Outcome::Late);
    // A much lower id is a new stream, not a late chunk.
    EXPECT_EQ(a.feed(raw(1, 0, 1, "e"), 0), Outcome::Complete);
}

// Id 3 is too close below 500 to count as a new stream, so only time lets it in: 500 ms after the
// stored chunk it is late, 1001 ms after it is taken. The late arrival at 1500 does not restart
// the wait.
TEST(VideoAssembly, AStalledFrameGivesWayAfterOneSecond) {
    FrameAssembler a;
    EXPECT_EQ(a.feed(raw(500, 0, 2, "a"), 1000), Outcome::Stored);
    EXPECT_EQ(a.feed(raw(3, 0, 1, "b"), 1500), Outcome::Late);
    EXPECT_EQ(a.feed(raw(3, 0, 1, "b"), 2001), Outcome::Complete);
    EXPECT_EQ(a.takeFrame(), "b");
}
