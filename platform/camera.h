// Cameras through GStreamer: the device list with friendly names and BGRx
// frames at 15 fps in the largest size within 1280 x 720. The environment
// variable PARLORA_CAMERA chooses synthetic test-pattern cameras instead:
// "test" one, "test2" two, "none" no camera at all.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

inline constexpr int kCameraMaxWidth = 1280;
inline constexpr int kCameraMaxHeight = 720;

struct CameraInfo {
    std::string name;  // what the system calls it; may be empty
};

std::vector<CameraInfo> listCameras();

// Rows top first, width * 4 bytes each (B, G, R, unused).
struct CameraFrame {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bgrx;
};

// Of the sizes a camera offers, the largest area within 1280 x 720 (the
// first of equals); 0 x 0 when none fits.
struct FrameSize {
    int width = 0, height = 0;
};
FrameSize pickCaptureSize(const std::vector<FrameSize>& offered);

class Camera {
  public:
    // The camera at `index` of listCameras(), running; null when it cannot start.
    static std::unique_ptr<Camera> open(int index);
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    enum class Read { Frame, NoFrame, Failed };
    // Waits a little for the next frame. Failed once the camera stopped or
    // was shut down.
    Read read(CameraFrame& out);
    // Any thread: stops the camera, so a waiting read returns Failed.
    void shutdown();

  private:
    Camera() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
