// Cameras through GStreamer: the device list with friendly names and BGRx
// frames in the size and at the rate camera_caps.h picks. The environment
// variable PARLORA_CAMERA chooses synthetic test-pattern cameras instead:
// "test" one, "test2" two, "none" no camera at all; PARLORA_CAMERA_FPS lists
// the whole rates they offer ("15" when unset).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/camera_caps.h"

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

class Camera {
  public:
    // The camera at `index` of listCameras(), running; null when it cannot start.
    static std::unique_ptr<Camera> open(int index);
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    enum class Read { Frame, NoFrame, Failed };
    // Waits up to `wait` for the next frame. Failed once the camera stopped
    // or was shut down.
    Read read(CameraFrame& out, std::chrono::microseconds wait = std::chrono::milliseconds(200));
    // Any thread: stops the camera, so a waiting read returns Failed.
    void shutdown();

  private:
    Camera() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
