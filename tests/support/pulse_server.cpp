/*
 * Runs a private PulseAudio daemon with player and recorder processes around it, and measures the
 * recorded sound by frequency and level. The constructor starts the daemon first, because the
 * silent players and the two recorders connect to its socket. One reader thread per recorder
 * appends samples to speaker_ or mic_ under mu_ and signals cv_, and each wait re-runs its
 * predicate on those vectors. Changing the microphone's sound replaces the feeder process and
 * judges what arrives afterwards. Teardown kills the recorders before joining the readers, since
 * the end of the pipe is what stops a reader.
 */
#include "tests/support/pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Must agree with the rate spelled out in kRawArgs and in the sox commands; sample counts are
// derived from it, so kRate / 10 is 1,600 samples or 100 ms.
constexpr int kRate = 16000;
const char* kRawArgs = "--raw --format=s16le --rate=16000 --channels=1 --latency-msec=20";

// A completed connect shows that the daemon is listening, which the mere existence of the socket
// file would not.
bool canConnect(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying one byte less than the array holds, into a zeroed struct, keeps the path terminated.
    path.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

bool onPath(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Goertzel filter: the amplitude of a single frequency without a full transform. A sine of
// amplitude A at `hz` gives a power near (A * n / 2) squared, so the last line scales it back to
// A. `n` must not be zero.
double goertzelAmplitude(const int16_t* s, size_t n, int rate, double hz) {
    const double w = 2.0 * M_PI * hz / rate;
    const double coeff = 2.0 * std::cos(w);
    double q1 = 0, q2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double q0 = coeff * q1 - q2 + s[i];
        q2 = q1;
        q1 = q0;
    }
    const double power = q1 * q1 + q2 * q2 - coeff * q1 * q2;
    // Rounding can leave a tiny negative power when the frequency is absent, and its square root
    // would be NaN.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(n);
}

}  // namespace

// Returns the child's pid, or -1 if the fork failed. A program that cannot be executed shows up
// later as a child exiting with 127, not in this return value.
pid_t PulseServer::spawn(const std::vector<std::string>& argv, int outFd) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The helpers never outlive the test; a shell pipeline is its own group.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0);
    // dup2 clears close-on-exec on the copy, so a pipe made with O_CLOEXEC reaches the child as
    // its stdout and nowhere else.
    dup2(outFd >= 0 ? outFd : null, 1);
    const int log = ::open((dir_ + "/log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(log >= 0 ? log : null, 2);
    // Set after the fork, so the test process keeps its own environment.
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", dir_.c_str(), 1);
    setenv("PULSE_SERVER", address().c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
}

// Killing the group takes a whole shell pipeline down; the second kill covers a child that has not
// reached setpgid yet. Waiting reaps it, and the reset to -1 makes another stop harmless.
void PulseServer::stop(pid_t& pid) {
    // Essential: kill(-1) would signal every process this user may signal, and 0 the caller's own
    // group.
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

PulseServer::PulseServer() {
    for (const char* tool : {"pulseaudio", "pacat", "parec", "sox"})
        if (!onPath(tool)) {
            why_ = std::string(tool) + " is not installed";
            return;
        }
    char tmpl[] = "/tmp/parlora-pulse-XXXXXX";
    if (!mkdtemp(tmpl)) {
        why_ = "no temporary folder";
        return;
    }
    dir_ = tmpl;
    // The temporary stream closes at the end of this statement, so the script is complete before
    // the daemon reads it. "mic" is fed by the monitor of micfeed: whatever is played into that
    // sink is what clients record.
    std::ofstream(dir_ + "/server.pa")
        << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << dir_ << "/native\n"
        << "load-module module-null-sink sink_name=speaker rate=16000\n"
        << "load-module module-null-sink sink_name=micfeed rate=16000\n"
        << "load-module module-remap-source source_name=mic master=micfeed.monitor\n"
        << "set-default-sink speaker\n"
        << "set-default-source mic\n";
    daemon_ = spawn({"pulseaudio", "-n", "-F", dir_ + "/server.pa", "--exit-idle-time=-1",
                     "--daemonize=no", "--use-pid-file=no", "--log-target=stderr"},
                    -1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!canConnect(dir_ + "/native")) {
        // waitpid gives 0 while the daemon runs, so an early exit ends the wait at once instead of
        // after ten seconds.
        if (std::chrono::steady_clock::now() > deadline || waitpid(daemon_, nullptr, WNOHANG) != 0) {
            why_ = "the PulseAudio daemon did not start (see " + dir_ + "/log)";
            return;
        }
        usleep(5000);
    }
    // A null sink with nothing on it works in 2 s blocks, which would stall
    // the first stream of a test: silent streams keep both sinks awake (the
    // microphone's also while its feeder is replaced), and recorders hear
    // the speaker and the microphone.
    for (const char* sink : {"speaker", "micfeed"})
        keepAlive_.push_back(spawn({"sh", "-c", std::string("exec pacat ") + kRawArgs +
                                                    " --device=" + sink + " </dev/zero"},
                                   -1));
    if (!startTap("speaker.monitor", speaker_) || !startTap("mic", mic_)) {
        why_ = "no pipe";
        return;
    }
    // Sound from both proves the sinks have left their idle pace.
    const auto flowing = [](const int16_t*, size_t n) { return n >= kRate / 10; };
    if (!waitForSamples(speaker_, flowing, std::chrono::seconds(10), 0) ||
        !waitForSamples(mic_, flowing, std::chrono::seconds(10), 0) || !feedSilence())
        why_ = "no audio flows through the private PulseAudio server";
}

bool PulseServer::startTap(const char* device, std::vector<int16_t>& into) {
    int pipeFds[2];
    // Close-on-exec keeps the write end out of children spawned later; a stray copy there would
    // hold back the end of file the reader relies on.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    recorders_.push_back(
        spawn({"sh", "-c", std::string("exec parec ") + kRawArgs + " --device=" + device}, pipeFds[1]));
    ::close(pipeFds[1]);
    readers_.emplace_back([this, &into, fd = pipeFds[0]] {
        char buf[4096];
        std::string carry;
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) {
            carry.append(buf, static_cast<size_t>(n));
            // A read may end in the middle of a sample: 4,095 bytes yield 2,047 samples, and the
            // odd byte waits in `carry` for the next read.
            const size_t whole = carry.size() / 2 * 2;
            std::vector<int16_t> got = samplesFromBytes(carry.substr(0, whole));
            carry.erase(0, whole);
            std::lock_guard lock(mu_);
            into.insert(into.end(), got.begin(), got.end());
            cv_.notify_all();
        }
        ::close(fd);
    });
    return true;
}

PulseServer::~PulseServer() {
    for (pid_t& pid : recorders_) stop(pid);
    stop(feeder_);
    for (pid_t& pid : keepAlive_) stop(pid);
    stop(daemon_);
    for (auto& t : readers_) t.join();
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

void PulseServer::useInThisProcess() const { setenv("PULSE_SERVER", address().c_str(), 1); }

bool PulseServer::startFeed(const std::string& source, const SampleMatch& heard) {
    stop(feeder_);
    size_t from;
    {
        std::lock_guard lock(mu_);
        // Taken after the old feeder is gone, so `heard` sees just what was recorded from here on.
        from = mic_.size();
    }
    // The zeros after the source keep pacat supplied, so the microphone goes on with silence when
    // a file ends.
    feeder_ = spawn({"sh", "-c", "{ " + source + "; cat /dev/zero; } | exec pacat " + kRawArgs +
                                     " --device=micfeed"},
                    -1);
    // Returns once the microphone carries the new sound.
    return feeder_ > 0 && waitForSamples(mic_, heard, std::chrono::seconds(5), from);
}

bool PulseServer::feedTone(double hz) {
    return startFeed("sox -n -t raw -r 16000 -c 1 -b 16 -e signed-integer - synth 3600 sine " +
                         std::to_string(hz) + " vol 0.5",
                     [hz](const int16_t* s, size_t n) { return toneMilliseconds(s, n, kRate, hz) >= 200; });
}

bool PulseServer::feedSilence() {
    return startFeed("true", [](const int16_t* s, size_t n) {
        // The length test must come first, or the pointer would start before the samples. Looking
        // at the last 200 ms lets the tail of the previous sound pass by.
        return n >= kRate / 5 && rmsLevel(s + n - kRate / 5, kRate / 5) < 1.0;
    });
}

bool PulseServer::feedFile(const std::string& path) {
    return startFeed("sox '" + path + "' -t raw -r 16000 -c 1 -b 16 -e signed-integer -",
                     [](const int16_t* s, size_t n) { return rmsLevel(s, n) > 1.0; });
}

std::vector<int16_t> PulseServer::speaker() const {
    std::lock_guard lock(mu_);
    return speaker_;
}

size_t PulseServer::speakerSamples() const {
    std::lock_guard lock(mu_);
    return speaker_.size();
}

// `match` runs with mu_ held, so it must not call speaker() or speakerSamples(), which would
// deadlock. It must accept a null pointer with zero samples, and must not keep the pointer, as
// later appends can move the data.
bool PulseServer::waitForSamples(const std::vector<int16_t>& samples, const SampleMatch& match,
                                 std::chrono::milliseconds timeout, size_t from) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] {
        if (from >= samples.size()) return match(nullptr, 0);
        return match(samples.data() + from, samples.size() - from);
    });
}

bool PulseServer::waitForSpeaker(const SampleMatch& match, std::chrono::milliseconds timeout,
                                 size_t from) const {
    return waitForSamples(speaker_, match, timeout, from);
}

bool PulseServer::waitForSpeakerTone(double hz, int ms, std::chrono::milliseconds timeout,
                                     size_t from) const {
    return waitForSpeaker(
        [&](const int16_t* s, size_t n) { return toneMilliseconds(s, n, kRate, hz) >= ms; },
        timeout, from);
}

double dominantFrequency(const int16_t* samples, size_t n, int rate) {
    if (n == 0 || rmsLevel(samples, n) < 1.0) return 0;
    double best = 0, bestAmp = -1;
    auto scan = [&](double lo, double hi, double step) {
        for (double f = lo; f <= hi; f += step) {
            const double a = goertzelAmplitude(samples, n, rate, f);
            if (a > bestAmp) {
                bestAmp = a;
                best = f;
            }
        }
    };
    // A coarse pass, then a fine one around its winner: 100 ms of a 443 Hz sine at 16 kHz picks
    // 440 first, then lands near 443.
    scan(50, 4000, 10);
    scan(std::max(50.0, best - 10), best + 10, 0.5);
    return best;
}

int toneMilliseconds(const int16_t* samples, size_t n, int rate, double hz) {
    // 100 ms windows every 50 ms: a pause (a late player or server on a busy
    // machine) splits the tone at any offset, and the windows either side of
    // it still cover what was heard, to within one step.
    const size_t window = static_cast<size_t>(rate / 10), step = window / 2;
    if (n < window) return 0;
    // One slot per half window, as each window marks two. At 16 kHz, 4,800 samples make five
    // windows and six slots, so an unbroken tone counts 300 ms with no overlap counted twice.
    std::vector<bool> heard((n - window) / step + 2, false);
    for (size_t k = 0; k * step + window <= n; ++k) {
        const int16_t* at = samples + k * step;
        const double level = rmsLevel(at, window);
        // A pure tone of amplitude A has level A / sqrt(2): most of the energy
        // must sit at `hz`, a neighbour 3 % away keeps little of it.
        const double amp = goertzelAmplitude(at, window, rate, hz);
        if (level > 300 && amp / std::sqrt(2.0) > 0.7 * level) heard[k] = heard[k + 1] = true;
    }
    // A window half in a pause still holds the tone; the silent half is no part of it.
    int ms = 0;
    for (size_t j = 0; j < heard.size(); ++j) {
        const size_t at = j * step, len = std::min(step, n - std::min(n, at));
        if (heard[j] && len > 0 && rmsLevel(samples + at, len) > 300) ms += 50;
    }
    return ms;
}

double rmsLevel(const int16_t* samples, size_t n) {
    if (n == 0) return 0;
    double sum = 0;
    // Summed as double, because two full-scale squares already exceed a 32-bit int.
    for (size_t i = 0; i < n; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(n));
}

// An odd last byte is dropped. The unsigned casts stop sign extension: bytes 0x80 0x01 give 384,
// where a negative low byte would overwrite the high one.
std::vector<int16_t> samplesFromBytes(const std::string& bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return out;
}
