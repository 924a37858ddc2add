/*
 * Turns a camera or a test pattern into packed BGRx frames through a GStreamer pipeline that ends
 * in an appsink. open() builds the pipeline in one of two ways, both with caps from captureCapsFor
 * and the same tail, so the reading code need not know which it got. read() pulls samples on the
 * caller's thread. shutdown() may come from another thread: it sets `down` and then stops the
 * pipeline, which releases a waiting read.
 */
#include "platform/camera.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

namespace {

void initGst() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// How many synthetic cameras the environment asks for; -1 for real ones.
int syntheticCameras() {
    const char* v = std::getenv("PARLORA_CAMERA");
    if (!v) return -1;
    if (std::strcmp(v, "test") == 0) return 1;
    if (std::strcmp(v, "test2") == 0) return 2;
    if (std::strcmp(v, "none") == 0) return 0;
    return -1;
}

// The caller owns one reference to each device and gives it back through unrefAll. The result is
// empty when the monitor does not start.
std::vector<GstDevice*> systemCameras() {
    std::vector<GstDevice*> out;
    GstDeviceMonitor* mon = gst_device_monitor_new();
    gst_device_monitor_add_filter(mon, "Video/Source", nullptr);
    if (gst_device_monitor_start(mon)) {
        GList* list = gst_device_monitor_get_devices(mon);
        for (GList* l = list; l; l = l->next) out.push_back(GST_DEVICE(l->data));
        g_list_free(list);  // the devices' references pass to `out`
        gst_device_monitor_stop(mon);
    }
    gst_object_unref(mon);
    return out;
}

void unrefAll(std::vector<GstDevice*>& devices) {
    for (GstDevice* d : devices) gst_object_unref(d);
    devices.clear();
}

// The caps a device offers, as text for captureCapsFor.
std::string deviceCaps(GstDevice* device) {
    std::string out;
    if (GstCaps* caps = gst_device_get_caps(device)) {
        gchar* text = gst_caps_to_string(caps);
        out = text ? text : "";
        g_free(text);
        gst_caps_unref(caps);
    }
    return out;
}

// A synthetic camera offers 1280 x 720 at the whole rates PARLORA_CAMERA_FPS
// lists ("30", "30,25,15"), 15 fps when it lists none.
std::string syntheticCaps() {
    const char* v = std::getenv("PARLORA_CAMERA_FPS");
    std::istringstream list(v ? v : "");
    std::string rates, item;
    // "30,x,15" gives "30/1, 15/1": an item that does not begin with a number parses as 0 and is
    // skipped.
    while (std::getline(list, item, ',')) {
        const long fps = std::strtol(item.c_str(), nullptr, 10);
        if (fps > 0 && fps <= 1000)
            rates += (rates.empty() ? "" : ", ") + std::to_string(fps) + "/1";
    }
    if (rates.empty()) rates = "15/1";
    return "video/x-raw,format=BGRx,width=" + std::to_string(kCameraMaxWidth) +
           ",height=" + std::to_string(kCameraMaxHeight) + ",framerate={ " + rates + " }";
}

// At most two frames wait, and a reader that falls behind loses the oldest. sync=false hands
// frames over without holding them back for the clock. open() finds the element by the name given
// here.
const char* kSinkTail = " ! appsink name=sink max-buffers=2 drop=true sync=false";

GstElement* syntheticPipeline(int index) {
    const std::string desc = std::string("videotestsrc is-live=true pattern=") +
                             (index == 0 ? "smpte" : "ball") + " ! " +
                             captureCapsFor(syntheticCaps()) + kSinkTail;
    return gst_parse_launch(desc.c_str(), nullptr);
}

GstElement* devicePipeline(GstDevice* device) {
    GstElement* source = gst_device_create_element(device, nullptr);
    if (!source) return nullptr;
    const std::string desc =
        "videoconvert ! videoscale ! videorate ! " + captureCapsFor(deviceCaps(device)) + kSinkTail;
    // TRUE exposes the unlinked input of videoconvert as a pad of the bin; without it the source
    // would have nothing to link to.
    GstElement* tail = gst_parse_bin_from_description(desc.c_str(), TRUE, nullptr);
    if (!tail) {
        gst_object_unref(source);
        return nullptr;
    }
    GstElement* pipe = gst_pipeline_new(nullptr);
    // From here the pipeline owns both elements, so a failed link needs a single unref.
    gst_bin_add_many(GST_BIN(pipe), source, tail, nullptr);
    if (!gst_element_link(source, tail)) {
        gst_object_unref(pipe);
        return nullptr;
    }
    return pipe;
}

}  // namespace

std::vector<CameraInfo> listCameras() {
    const int synthetic = syntheticCameras();
    std::vector<CameraInfo> out;
    // Zero counts as an answer as well: the list is then empty and the system's devices are not
    // looked at.
    if (synthetic >= 0) {
        for (int i = 0; i < synthetic; ++i) out.push_back({"测试摄像头 " + std::to_string(i + 1)});
        return out;
    }
    initGst();
    std::vector<GstDevice*> devices = systemCameras();
    for (GstDevice* d : devices) {
        gchar* name = gst_device_get_display_name(d);
        out.push_back({name ? name : ""});
        g_free(name);
    }
    unrefAll(devices);
    return out;
}

struct Camera::Impl {
    GstElement* pipeline = nullptr;
    GstElement* sink = nullptr;
    std::mutex mu;  // shutdown against the reader's use of the pipeline state
    std::atomic<bool> down{false};
};

std::unique_ptr<Camera> Camera::open(int index) {
    initGst();
    GstElement* pipe = nullptr;
    const int synthetic = syntheticCameras();
    if (synthetic >= 0) {
        if (index < 0 || index >= synthetic) return nullptr;
        pipe = syntheticPipeline(index);
    } else {
        // Enumerated afresh, so `index` is checked against the devices present now. The references
        // are dropped once the source element has been made.
        std::vector<GstDevice*> devices = systemCameras();
        if (index >= 0 && index < static_cast<int>(devices.size()))
            pipe = devicePipeline(devices[index]);
        unrefAll(devices);
    }
    if (!pipe) return nullptr;
    // This reference is separate from the pipeline's own, so the failure path and the destructor
    // both release it besides the pipeline.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipe), "sink");
    if (!sink || gst_element_set_state(pipe, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        if (sink) gst_object_unref(sink);
        gst_element_set_state(pipe, GST_STATE_NULL);
        gst_object_unref(pipe);
        return nullptr;
    }
    std::unique_ptr<Camera> cam(new Camera());
    cam->impl_ = std::make_unique<Impl>();
    cam->impl_->pipeline = pipe;
    cam->impl_->sink = sink;
    return cam;
}

Camera::~Camera() {
    if (!impl_) return;
    // GStreamer wants an element in the NULL state before its last reference goes. No read may be
    // running any more, as it uses the sink without taking a lock.
    shutdown();
    gst_object_unref(impl_->sink);
    gst_object_unref(impl_->pipeline);
}

void Camera::shutdown() {
    std::lock_guard lock(impl_->mu);
    // `down` is raised before the stop, so a read woken by the stop finds it set and returns
    // Failed. The lock makes a second caller wait until the first has stopped the pipeline.
    if (impl_->down.exchange(true)) return;
    gst_element_set_state(impl_->pipeline, GST_STATE_NULL);
}

Camera::Read Camera::read(CameraFrame& out, std::chrono::microseconds wait) {
    if (impl_->down) return Read::Failed;
    GstSample* sample = gst_app_sink_try_pull_sample(
        GST_APP_SINK(impl_->sink),
        static_cast<GstClockTime>(std::max<int64_t>(0, wait.count())) * GST_USECOND);
    // No sample can mean a timeout, the end of the stream or a stopped sink; the first alone is
    // worth another try.
    if (!sample)
        return impl_->down || gst_app_sink_is_eos(GST_APP_SINK(impl_->sink)) ? Read::Failed
                                                                             : Read::NoFrame;
    // A sample that cannot be used stays NoFrame and leaves `out` as it was, so the reader can
    // carry on with the next one.
    Read result = Read::NoFrame;
    GstVideoInfo info;
    // Buffer and caps belong to the sample and are valid until it is released at the end.
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    GstMapInfo map;
    if (buffer && caps && gst_video_info_from_caps(&info, caps) &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const int w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
        const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
        const size_t row = static_cast<size_t>(w) * 4;
        // Only a buffer that really holds every row is copied.
        if (w > 0 && h > 0 && stride >= static_cast<int>(row) &&
            map.size >= static_cast<size_t>(h) * static_cast<size_t>(stride)) {
            out.width = w;
            out.height = h;
            // Rows are packed without the source's padding: 1280 x 720 takes 5120 * 720 = 3686400
            // bytes, whatever the stride.
            out.bgrx.resize(row * h);
            for (int y = 0; y < h; ++y)
                std::memcpy(out.bgrx.data() + row * y, map.data + static_cast<size_t>(stride) * y,
                            row);
            result = Read::Frame;
        }
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return result;
}
