/*
 * Turns the caps text a camera offers into the one caps string that is asked of it. captureCapsFor
 * parses the text, collects the sizes and picks one, then gathers the rates offered at that size
 * and picks among those. The order matters, because a camera may offer a rate at some sizes and
 * not at others.
 */
#include "platform/camera_caps.h"

#include <gst/gst.h>

#include <algorithm>
#include <optional>

namespace {

constexpr FrameRate kPreferredRate{25, 1};
constexpr FrameRate kUnnamedRate{15, 1};

// Compares by cross-multiplying, which needs positive denominators: 30000/1001 is below 30/1
// because 30000 * 1 < 30 * 1001. The 1LL keeps the products from overflowing an int.
bool lessThan(FrameRate a, FrameRate b) {
    return 1LL * a.num * b.den < 1LL * b.num * a.den;
}

void addSize(std::vector<FrameSize>& out, const GstStructure* s) {
    int w = 0, h = 0;
    if (gst_structure_get_int(s, "width", &w) && gst_structure_get_int(s, "height", &h)) {
        out.push_back({w, h});
        return;
    }
    // A range of sizes: its largest corner within the limit.
    const GValue* wv = gst_structure_get_value(s, "width");
    const GValue* hv = gst_structure_get_value(s, "height");
    if (wv && hv && GST_VALUE_HOLDS_INT_RANGE(wv) && GST_VALUE_HOLDS_INT_RANGE(hv)) {
        // Widths 160 to 1920 with heights 120 to 1080 give 1280 x 720. A range that begins above
        // the limit adds nothing.
        w = std::min(kCameraMaxWidth, gst_value_get_int_range_max(wv));
        h = std::min(kCameraMaxHeight, gst_value_get_int_range_max(hv));
        if (w >= gst_value_get_int_range_min(wv) && h >= gst_value_get_int_range_min(hv))
            out.push_back({w, h});
    }
}

bool holdsInt(const GValue* v, int n) {
    if (!v) return false;
    if (G_VALUE_HOLDS_INT(v)) return g_value_get_int(v) == n;
    return GST_VALUE_HOLDS_INT_RANGE(v) && gst_value_get_int_range_min(v) <= n &&
           n <= gst_value_get_int_range_max(v);
}

bool holdsSize(const GstStructure* s, FrameSize size) {
    // Width 0 means that no size was picked; every structure then matches and its rates count.
    return size.width == 0 || (holdsInt(gst_structure_get_value(s, "width"), size.width) &&
                               holdsInt(gst_structure_get_value(s, "height"), size.height));
}

FrameRate fraction(const GValue* v) {
    return {gst_value_get_fraction_numerator(v), gst_value_get_fraction_denominator(v)};
}

// Calls itself for lists, so single rates and ranges may be mixed in one. A structure without a
// frame rate adds nothing.
void addRates(std::vector<RateOffer>& out, const GValue* v) {
    if (!v) return;
    if (GST_VALUE_HOLDS_FRACTION(v)) {
        out.push_back({fraction(v), fraction(v)});
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(v)) {
        out.push_back({fraction(gst_value_get_fraction_range_min(v)),
                       fraction(gst_value_get_fraction_range_max(v))});
    } else if (GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i)
            addRates(out, gst_value_list_get_value(v, i));
    }
}

std::vector<RateOffer> ratesAt(const GstCaps* caps, FrameSize size) {
    std::vector<RateOffer> raw, other;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        if (!holdsSize(s, size)) continue;
        addRates(gst_structure_has_name(s, "video/x-raw") ? raw : other,
                 gst_structure_get_value(s, "framerate"));
    }
    // Raw rates win even when they are lower: raw at 10 fps beside JPEG at 30 fps yields 10.
    return raw.empty() ? other : raw;
}

}  // namespace

FrameSize pickCaptureSize(const std::vector<FrameSize>& offered) {
    FrameSize best;
    long long bestArea = 0;
    for (const FrameSize& s : offered) {
        const long long area = 1LL * s.width * s.height;
        // The strict comparison keeps the first of equal areas. From 640 x 480, 1920 x 1080 and
        // 1280 x 720 the last is picked, as the second exceeds the limits.
        if (s.width > 0 && s.height > 0 && s.width <= kCameraMaxWidth &&
            s.height <= kCameraMaxHeight && area > bestArea) {
            best = s;
            bestArea = area;
        }
    }
    return best;
}

FrameRate pickCaptureRate(const std::vector<RateOffer>& offered) {
    std::optional<FrameRate> above, below;
    for (const RateOffer& o : offered) {
        // Skips offers without a usable upper rate, such as 0/1, which GStreamer uses for a
        // variable rate. A minimum of 0 is fine.
        if (o.max.num <= 0 || o.max.den <= 0 || o.min.den <= 0) continue;
        if (lessThan(kPreferredRate, o.min)) {
            if (!above || lessThan(o.min, *above)) above = o.min;
        } else if (lessThan(o.max, kPreferredRate)) {
            if (!below || lessThan(*below, o.max)) below = o.max;
        } else {
            // Neither wholly above nor wholly below, so the offer contains 25: a range of 5 to 30
            // ends the search here. Single rates of 30 and 15 give 30, and 15 and 10 give 15.
            return kPreferredRate;
        }
    }
    return above.value_or(below.value_or(kUnnamedRate));
}

std::string captureCapsFor(const std::string& offered) {
    gst_init(nullptr, nullptr);  // returns at once after the first call
    FrameSize size;
    FrameRate rate = kUnnamedRate;
    // Text that cannot be parsed leaves the defaults, so the request names 15/1 and no size.
    if (GstCaps* caps = gst_caps_from_string(offered.c_str())) {
        std::vector<FrameSize> sizes;
        for (guint i = 0; i < gst_caps_get_size(caps); ++i)
            addSize(sizes, gst_caps_get_structure(caps, i));
        size = pickCaptureSize(sizes);
        rate = pickCaptureRate(ratesAt(caps, size));
        gst_caps_unref(caps);
    }
    std::string out = "video/x-raw,format=BGRx,framerate=" + std::to_string(rate.num) + "/" +
                      std::to_string(rate.den);
    if (size.width > 0)
        out += ",width=" + std::to_string(size.width) + ",height=" + std::to_string(size.height);
    return out;
}
