// A sound server that dies in the middle of a call between lab nodes: the
// copy that lost it says so at once, tries to get it back, then ends the
// call so its peer is not left talking into silence.
#include <gtest/gtest.h>

#include <optional>

#include "tests/lab/call_lab.h"
#include "tests/support/pulse_server.h"

using namespace std::chrono_literals;

TEST(LabCallDevices, ADeadSoundServerIsReportedAndEndsTheCallOnBothSides) {
    LAB_REQUIRED();
    std::optional<PulseServer> pa(std::in_place);
    PulseServer pb;
    if (!pa->ok() || !pb.ok()) GTEST_SKIP() << pa->why() << pb.why();
    Lab lab(2);
    std::vector<std::string> envA = withPulse(callEnv(30000, 5000), *pa);
    envA.push_back("PARLORA_CALL_DEVICE_RETRY_MS=800");
    LabNode a(lab, 0, "A", envA);
    LabNode b(lab, 1, "B", withPulse(callEnv(30000, 5000), pb));
    ASSERT_TRUE(allOnline({&a, &b}));
    ASSERT_TRUE(pa->feedTone(440));
    const size_t heardB = pb.speakerSamples();
    ASSERT_TRUE(connectCall(a, b, false));
    ASSERT_TRUE(pb.waitForSpeakerTone(440, 300, 15s, heardB));

    const size_t ma = a.eventCount(), mb = b.eventCount();
    pa.reset();
    ASSERT_TRUE(waitToast(a, "音频设备已断开", ma));
    ASSERT_TRUE(waitToast(a, "音频设备已断开，通话已结束", ma));
    // The hang-up comes before B's own media limit would have ended it.
    ASSERT_TRUE(waitToast(b, "通话已结束", mb));
    for (auto [n, peer] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        auto r = callRecords(*n, peer->cid());
        ASSERT_EQ(r.size(), 1u) << n->ip();
        EXPECT_EQ(r[0].first.rfind("语音通话 00:", 0), 0u) << r[0].first;
    }
}
