// The speaker checks measure how much of a tone was heard: a clip that a
// busy machine plays with pauses still counts all of its sound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/media/tone.h"
#include "tests/support/pulse_server.h"

namespace {

struct Piece {
    double hz;  // 0 for silence
    int ms;
};

struct ToneCase {
    const char* name;
    std::vector<Piece> pieces;
    int heardMs;  // of 440 Hz, to within 100 ms
};

class ToneMilliseconds : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneMilliseconds, CountsEveryPieceOfTheTone) {
    std::string bytes;
    for (const Piece& p : GetParam().pieces)
        bytes += p.hz > 0 ? toneBytes(p.hz, p.ms) : std::string(size_t(32) * p.ms, '\0');
    const auto samples = samplesFromBytes(bytes);
    const int ms = toneMilliseconds(samples.data(), samples.size(), 16000, 440);
    EXPECT_NEAR(ms, GetParam().heardMs, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToneMilliseconds,
    ::testing::Values(
        ToneCase{"Steady", {{440, 2000}}, 2000},
        ToneCase{"PausedOnce", {{0, 230}, {440, 730}, {0, 170}, {440, 870}, {0, 300}}, 1600},
        ToneCase{"ManyShortPauses",
                 {{440, 330}, {0, 40}, {440, 330}, {0, 60}, {440, 330}, {0, 40}, {440, 330}},
                 1320},
        ToneCase{"AnotherToneIsNotIt", {{466, 1500}}, 0},
        ToneCase{"ShorterThanAWindow", {{440, 60}}, 0},
        ToneCase{"Silence", {{0, 1000}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
