// A private PulseAudio server for one test: a null sink "speaker" (the
// default sink, recorded all the time) and a source "mic" (the default
// source) fed with silence, a tone or a file. Clients reach it through
// PULSE_SERVER, also from inside network namespaces.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PulseServer {
  public:
    // Starts the daemon and returns once audio flows through both the
    // microphone and the speaker; ok() says whether that worked.
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool ok() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    // "unix:/…/native", the value for PULSE_SERVER.
    std::string address() const { return "unix:" + dir_ + "/native"; }
    std::string env() const { return "PULSE_SERVER=" + address(); }
    // Points this process's audio clients (and children started later) here.
    void useInThisProcess() const;

    // The microphone hears a steady sine of `hz`, silence, or a sound file
    // (any format sox reads) followed by silence. Each replaces the last and
    // returns once the microphone carries the new sound.
    bool feedTone(double hz);
    bool feedSilence();
    bool feedFile(const std::string& path);

    // Everything the speaker has played since start-up, 16 kHz mono 16-bit.
    std::vector<int16_t> speaker() const;
    size_t speakerSamples() const;
    // Waits until `match` accepts the speaker samples from index `from` on.
    using SampleMatch = std::function<bool(const int16_t* samples, size_t n)>;
    bool waitForSpeaker(const SampleMatch& match,
                        std::chrono::milliseconds timeout, size_t from = 0) const;
    // Waits until the speaker has played at least `ms` of a tone near `hz`,
    // in one piece or several.
    bool waitForSpeakerTone(double hz, int ms, std::chrono::milliseconds timeout,
                            size_t from = 0) const;

  private:
    pid_t spawn(const std::vector<std::string>& argv, int outFd);
    bool startFeed(const std::string& shellCommand, const SampleMatch& heard);
    // Records `device` into `into` for the server's whole life.
    bool startTap(const char* device, std::vector<int16_t>& into);
    bool waitForSamples(const std::vector<int16_t>& samples, const SampleMatch& match,
                        std::chrono::milliseconds timeout, size_t from) const;
    void stop(pid_t& pid);
    std::string dir_, why_;
    pid_t daemon_ = -1, feeder_ = -1;
    std::vector<pid_t> keepAlive_, recorders_;
    std::vector<std::thread> readers_;
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<int16_t> speaker_, mic_;
};

// Audio analysis for checks on recorded sound (16-bit samples).
// The strongest frequency between 50 and 4,000 Hz, to about 2 Hz; 0 for silence.
double dominantFrequency(const int16_t* samples, size_t n, int rate);
inline double dominantFrequency(const std::vector<int16_t>& s, int rate) {
    return dominantFrequency(s.data(), s.size(), rate);
}
// How long the samples carry a tone near `hz` (most of the energy within
// about 3 %, not silent), in milliseconds, to about 50 ms; pauses do not
// count, and what comes either side of them does.
int toneMilliseconds(const int16_t* samples, size_t n, int rate, double hz);
// Root mean square level, 0..32768.
double rmsLevel(const int16_t* samples, size_t n);
// Little-endian 16-bit samples from raw bytes.
std::vector<int16_t> samplesFromBytes(const std::string& bytes);
