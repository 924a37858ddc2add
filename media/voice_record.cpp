// Hold-to-talk: the recording worker, the WAV file and the message it becomes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "conversations/compose.h"
#include "conversations/own_message.h"
#include "conversations/store.h"
#include "core/clock.h"
#include "core/events.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/toast.h"
#include "media/voice.h"
#include "net/delivery.h"
#include "net/recipients.h"
#include "platform/audio.h"
#include "platform/wav.h"

namespace {

// The worker of the last press; the next press waits until it has ended.
std::mutex g_workerMu;
std::condition_variable g_workerDone;
bool g_workerRunning = false;
bool g_pressActive = false;  // window thread: a press started a recording

// Capture in 20 ms pieces, so the level follows the voice closely.
constexpr size_t kCapturePiece = 640;
// After the release, how long the worker waits for the server to hand over
// what it captured up to the release.
constexpr int kTailWaitMs = 500;

// The paused capture stream between recordings (under g_workerMu); the
// worker of a press takes it and puts it back.
std::unique_ptr<AudioStream> g_standby;

std::unique_ptr<AudioStream> takeStandby() {
    std::lock_guard lock(g_workerMu);
    return std::move(g_standby);
}

void keepStandby(std::unique_ptr<AudioStream> mic) {
    if (mic) mic->setCorked(true);
    std::lock_guard lock(g_workerMu);
    g_standby = std::move(mic);
}

// 0 to 100 over the 60 dB below full scale.
int levelOf(const char* pcm, size_t bytes) {
    const size_t n = bytes / 2;
    if (n == 0) return 0;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const auto v = static_cast<int16_t>(static_cast<uint8_t>(pcm[2 * i]) |
                                            (static_cast<uint8_t>(pcm[2 * i + 1]) << 8));
        sum += static_cast<double>(v) * v;
    }
    const double rms = std::sqrt(sum / static_cast<double>(n));
    if (rms < 1) return 0;
    const double db = 20 * std::log10(rms / 32768.0);
    return std::clamp(static_cast<int>((db + 60) * 100 / 60), 0, 100);
}

bool writeAllFd(int fd, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

void workerEnded() {
    std::lock_guard lock(g_workerMu);
    g_workerRunning = false;
    g_workerDone.notify_all();
}

void recordThreadMain(const std::string& conv) {
    auto mic = takeStandby();
    if (mic && mic->failed()) mic.reset();
    if (mic)
        mic->setCorked(false);
    else  // no stream kept: the time it takes to connect is lost from the start
        mic = AudioStream::openCapture(nullptr, kCapturePiece);
    if (!mic) {
        postToast("打不开麦克风，检查录音设备");
        voiceState().recording = false;
        workerEnded();
        return;
    }
    const int limitMs = voiceLimitMs();
    const size_t limitBytes = static_cast<size_t>(limitMs) * kVoiceBytesPerSecond / 1000;
    const int64_t start = tickMs();
    std::string pcm;
    char buf[kAudioBlockBytes];
    bool automatic = false;
    while (voiceState().recording) {
        if (tickMs() - start >= limitMs) {
            automatic = true;
            break;
        }
        const long n = mic->read(buf, sizeof buf);  // at most one piece's wait
        if (n < 0) break;
        pcm.append(buf, static_cast<size_t>(n));
        voiceState().level = levelOf(buf, static_cast<size_t>(n));
    }
    voiceState().recording = false;
    voiceState().level = 0;
    // Everything captured up to the release belongs to the recording, also
    // what the server still holds.
    const uint64_t captured = mic->capturedBytes();
    for (const int64_t until = tickMs() + kTailWaitMs;
         pcm.size() < captured && tickMs() < until && !mic->failed();) {
        const long n = mic->read(buf, sizeof buf);
        if (n > 0) pcm.append(buf, static_cast<size_t>(n));
    }
    if (pcm.size() > captured) pcm.resize(captured);
    keepStandby(mic->failed() ? nullptr : std::move(mic));
    if (pcm.size() > limitBytes) pcm.resize(limitBytes);
    pcm.resize(pcm.size() / 2 * 2);
    if (automatic)
        runOnWindowThread([conv] { voiceState().observers.recording(false, conv, true); });

    if (static_cast<int64_t>(pcm.size()) < kVoiceMinBytes) {
        postToast("录音太短，已取消");
    } else {
        const std::string dir = appDataDir() + "/sent";
        makeDir(dir, 0700);
        const std::string path = writeVoiceFile(dir, tickMs(), pcm);
        if (path.empty()) {
            postToast("语音保存失败");
        } else {
            auto done = std::make_unique<VoiceDone>();
            done->path = path;
            done->fileName = baseName(path);
            done->conv = conv;
            done->seconds = voiceSeconds(static_cast<int64_t>(pcm.size()));
            postEvent({EventKind::VoiceRecorded, std::move(done)});
        }
    }
    workerEnded();
}

}  // namespace

int32_t voiceSeconds(int64_t bytes) {
    const int64_t s = (bytes + kVoiceBytesPerSecond - 1) / kVoiceBytesPerSecond;
    return static_cast<int32_t>(std::max<int64_t>(1, s));
}

int voiceLimitMs() {
    static const int limit = [] {
        const char* env = std::getenv("PARLORA_VOICE_LIMIT_MS");
        const int v = env ? std::atoi(env) : 0;
        return v > 0 && v < kVoiceLimitMs ? v : kVoiceLimitMs;
    }();
    return limit;
}

std::string writeVoiceFile(const std::string& dir, int64_t tick, const std::string& pcm) {
    // The tick restarts at boot: an older recording may have the same name.
    const std::string stem = dir + "/voice_" + std::to_string(tick);
    for (int k = 0; k < 1000; ++k) {
        std::string path = stem;
        if (k > 0) path.append("_").append(std::to_string(k));
        path.append(".wav");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        const bool ok = writeAllFd(fd, wavHeader(static_cast<uint32_t>(pcm.size()))) &&
                        writeAllFd(fd, pcm);
        if (::close(fd) == 0 && ok) return path;
        ::unlink(path.c_str());
        return {};
    }
    return {};
}

void prepareVoiceCapture() {
    {
        std::lock_guard lock(g_workerMu);
        if (g_standby || g_workerRunning) return;
        g_workerRunning = true;
    }
    // Safe to abandon like the recording worker: it ends within the connect
    // time-out, and the next press waits for it.
    std::thread([] {
        keepStandby(AudioStream::openCapture(nullptr, kCapturePiece, true));
        workerEnded();
    }).detach();
}

void endVoiceCapture() {
    voiceState().recording = false;
    std::unique_ptr<AudioStream> kept;  // closed after the lock is released
    {
        std::unique_lock lock(g_workerMu);
        g_workerDone.wait(lock, [] { return !g_workerRunning; });
        kept = std::move(g_standby);
    }
}

void startVoiceRecord() {
    if (voiceState().recording) return;
    {
        std::unique_lock lock(g_workerMu);
        g_workerDone.wait(lock, [] { return !g_workerRunning; });
        g_workerRunning = true;
    }
    voiceState().recConv = g_currentConv;
    voiceState().recording = true;
    g_pressActive = true;
    voiceState().observers.recording(true, voiceState().recConv, false);
    // One at a time: a press waits above for the last one's worker. Safe to
    // abandon at exit: it holds the microphone and the samples in memory
    // until it writes the file, with a new name, at its end.
    std::thread(recordThreadMain, voiceState().recConv).detach();
}

void stopVoiceRecord() {
    voiceState().recording = false;
    if (!g_pressActive) return;
    g_pressActive = false;
    voiceState().observers.recording(false, voiceState().recConv, false);
}

void finishVoiceRecording(std::unique_ptr<VoiceDone> done) {
    auto msg = newOwnMessage(MsgKind::Voice, done->conv);
    msg->text = std::to_string(done->seconds);
    msg->filePath = done->path;
    msg->fileName = done->fileName;
    msg->fileSize = fileSizeOf(done->path);
    // The quote belongs to the conversation it was made in.
    if (done->conv == g_currentConv && attachQuote(*msg)) clearQuote();
    const std::vector<User> targets = peersForConv(done->conv);
    voiceState().observers.recorded(*done, msg->fileSize);
    SendJob job = jobFor(*msg, targets);
    appendMessage(std::move(msg), true);
    toastIfNobody(targets, done->conv, "语音");
    if (targets.empty()) return;
    std::vector<SendJob> jobs;
    jobs.push_back(std::move(job));
    dispatchJobs(std::move(jobs));
}
