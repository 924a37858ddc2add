/*
 * Opens the default microphone and speaker and wraps them in the callbacks a call uses to read,
 * write and interrupt sound.
 */
#include "media/call_pulse_devices.h"

#include "platform/audio.h"

std::unique_ptr<CallAudioDevices> openPulseCallDevices() {
    std::shared_ptr<AudioStream> mic = AudioStream::openCapture(nullptr, kCallBlockBytes);
    if (!mic) return nullptr;
    std::shared_ptr<AudioStream> speaker =
        AudioStream::openPlayback(PcmFormat{}, nullptr, kCallBlockBytes);
    if (!speaker) return nullptr;
    auto d = std::make_unique<CallAudioDevices>();
    // The callbacks share ownership of the streams, so a stream lives at least until the last
    // callback holding it is gone.
    d->read = [mic](char* buf, size_t cap) { return mic->read(buf, cap); };
    d->write = [speaker](const char* data, size_t len) { return speaker->write(data, len); };
    d->interrupt = [mic, speaker] {
        mic->interrupt();
        speaker->interrupt();
    };
    return d;
}
