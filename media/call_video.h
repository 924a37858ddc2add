// The call's video: JPEG frames of the camera, cut into numbered datagrams on
// UDP 38768, with camera on/off announcements in the same stream.
#pragma once

#include <string>

// Window thread. True at once when a stream runs; false when the port is taken.
bool startCallVideo(const std::string& peerIp, int peerPort);
// Stops the camera at once, drops both frames, and hands the rest of the
// teardown to a worker; never waits.
void stopCallVideo();
bool callVideoRunning();
// Any thread: waits until every stopped stream has released its port and camera.
void waitCallVideoStopped();

// The camera button: flips the session's camOn and announces it three times.
void toggleCamera();
// The switch button: only with a stream and at least two cameras.
void requestCameraSwitch();
