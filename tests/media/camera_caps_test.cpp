// What a camera is asked for, from the caps it offers: the largest size
// within 1280 x 720 and 25 fps where offered, so a call gets a fresh frame
// for each of its 80 ms slots.
#include "platform/camera_caps.h"

#include <gtest/gtest.h>

// Feeds caps strings, as a camera would offer them, to captureCapsFor and compares the whole
// request that comes back. The size is settled first, then a rate is picked from those offered at
// that size, with raw formats ahead of compressed ones. 25 fps wins if listed or inside a range;
// otherwise the rate nearest to it in the row is expected, such as 30 from 30 and 60, or 20 from
// 10, 15 and 20. The second test calls pickCaptureRate directly, without any caps text.
TEST(CameraCaps, RequestForOfferedSizesAndRates) {
    // Rows without this suffix expect either the camera's own smaller size or no size at all, when
    // nothing offered fits the limit or can be read.
    const std::string at720 = ",width=1280,height=720";
    const struct Case {
        const char* camera;
        std::string offered;
        // When no usable rate is found, 15/1 is asked for. That covers a missing rate, 0/1 for a
        // variable one and unreadable text.
        std::string asked;  // after "video/x-raw,format=BGRx,"
    } cases[] = {
        {"25 among others",
         "video/x-raw,format=YUY2,width=1280,height=720,framerate={ 30/1, 25/1, 15/1 }",
         "framerate=25/1" + at720},
        {"a range holding 25", "video/x-raw,width=1280,height=720,framerate=[ 5/1, 30/1 ]",
         "framerate=25/1" + at720},
        {"15 only", "video/x-raw,width=1280,height=720,framerate=15/1", "framerate=15/1" + at720},
        {"above 25: the lowest", "video/x-raw,width=1280,height=720,framerate={ 60/1, 30/1 }",
         "framerate=30/1" + at720},
        {"a range above 25", "video/x-raw,width=1280,height=720,framerate=[ 30/1, 60/1 ]",
         "framerate=30/1" + at720},
        {"NTSC rates", "video/x-raw,width=1280,height=720,framerate={ 60000/1001, 30000/1001 }",
         "framerate=30000/1001" + at720},
        {"below 25: the highest",
         "video/x-raw,width=1280,height=720,framerate={ 10/1, 20/1, 15/1 }",
         "framerate=20/1" + at720},
        {"the rates of the chosen size",
         "video/x-raw,width=640,height=480,framerate=30/1; "
         "video/x-raw,width=1280,height=720,framerate=10/1",
         "framerate=10/1" + at720},
        {"raw rates before compressed ones",
         "image/jpeg,width=1280,height=720,framerate=30/1; "
         "video/x-raw,width=1280,height=720,framerate=10/1",
         "framerate=10/1" + at720},
        {"compressed rates when no raw one is at the size",
         "image/jpeg,width=1280,height=720,framerate=30/1; "
         "video/x-raw,width=640,height=480,framerate=30/1",
         "framerate=30/1" + at720},
        {"size and rate ranges",
         "video/x-raw,width=[ 160, 1920 ],height=[ 120, 1080 ],framerate=[ 0/1, 2147483647/1 ]",
         "framerate=25/1" + at720},
        {"a smaller camera", "video/x-raw,width=640,height=480,framerate=30/1",
         "framerate=30/1,width=640,height=480"},
        {"no rate named", "video/x-raw,width=1280,height=720", "framerate=15/1" + at720},
        {"a variable rate only", "video/x-raw,width=1280,height=720,framerate=0/1",
         "framerate=15/1" + at720},
        {"only sizes beyond the limit", "video/x-raw,width=1920,height=1080,framerate=30/1",
         "framerate=30/1"},
        {"nothing readable", "not caps at all", "framerate=15/1"},
        {"nothing", "", "framerate=15/1"},
    };
    // The format asked for is BGRx even where the camera offers YUY2 or JPEG, so the offered
    // format affects which rates count but not this prefix.
    for (const Case& c : cases)
        EXPECT_EQ(captureCapsFor(c.offered), "video/x-raw,format=BGRx," + c.asked) << c.camera;
}

// Rates are given as pairs of lowest and highest, and a single rate is a pair with equal ends. An
// empty list gives the same 15/1 as caps without a rate.
TEST(CameraCaps, RatePickWithoutCaps) {
    const FrameRate f25{25, 1}, f30{30, 1}, f15{15, 1};
    EXPECT_EQ(pickCaptureRate({}), f15);
    EXPECT_EQ(pickCaptureRate({{f30, f30}, {f25, f25}}), f25);
    EXPECT_EQ(pickCaptureRate({{{50, 2}, {50, 2}}}), f25);  // 50/2 is 25
    // The zero denominator must neither be divided by nor stop the search, so the valid 30/1
    // behind it is still found.
    EXPECT_EQ(pickCaptureRate({{{0, 0}, {0, 0}}, {f30, f30}}),
              f30);  // a broken fraction is passed over
}
