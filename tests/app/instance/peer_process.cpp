/*
 * Starts the peer through unshare and a shell, and talks to it over two pipes, one for its input
 * and one for its output. Output is buffered until a full line is there; waitForEvent builds on
 * readLine, so both consume the same stream. The exit status is kept once collected, which tells
 * later calls and the destructor that the process is already reaped.
 */
#include "tests/app/instance/peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Never negative, since poll would take that as waiting without limit.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

std::string privateNetworkUnavailableReason() {
    if (::geteuid() != 0) return "needs root to give each process a network namespace of its own";
    if (std::system("unshare -n true >/dev/null 2>&1") != 0) return "unshare -n does not work here";
    return {};
}

PeerProcess::PeerProcess(const std::string& home, const std::vector<std::string>& args,
                         const std::string& runtime) {
    const std::string run = home + "/" + runtime;
    ::mkdir(run.c_str(), 0700);
    // sh takes the first argument after the script as $0 and the rest as "$@", so the peer's path
    // and arguments need no quoting. exec replaces the shell, so pid_ is the peer itself and
    // signals and exit status are its own.
    std::vector<std::string> argv = {
        "unshare", "-n", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\"", PARLORA_PEER_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    int toChild[2], fromChild[2];
    // Close-on-exec drops the child's original pipe ends, while the copies dup2 makes stay open.
    // Otherwise the peer would hold the write end of its own input and never see it end. If a pipe
    // fails, the members stay at -1 and the other methods find nothing to do.
    if (::pipe2(toChild, O_CLOEXEC) != 0) return;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        for (const char* var :
             {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DOWNLOAD_DIR"})
            ::unsetenv(var);
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execvp(raw[0], raw.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The parent has just closed its copy of the child's write end; with that open, reading out_
    // would never report the end of output.
    in_ = toChild[1];
    out_ = fromChild[0];
}

PeerProcess::~PeerProcess() {
    // A set status_ means waitpid has already collected the process, so its pid may belong to
    // another one by now.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
}

void PeerProcess::send(const std::string& line) {
    const std::string bytes = line + "\n";
    if (in_ >= 0 && ::write(in_, bytes.data(), bytes.size()) < 0) {
        // A process that already ended reads nothing; the test sees it by its output.
    }
}

void PeerProcess::closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

std::optional<std::string> PeerProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Buffered lines come before the checks for end and time, so they are returned even with a
        // timeout of 0. From "ab\ncd" this gives "ab" and keeps "cd"; a last piece without a line
        // feed is never returned.
        const size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        if (outputEnded_ || out_ < 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, remainingMs(deadline)) <= 0) return std::nullopt;
        char buf[4096];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0)
            outputEnded_ = true;
        else
            pending_.append(buf, static_cast<size_t>(n));
    }
}

std::optional<JsonMap> PeerProcess::waitForEvent(const std::string& name,
                                                 std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // All rounds share one deadline. Lines passed over are gone, so waiting for a later event
    // discards earlier ones.
    while (auto line = readLine(std::chrono::milliseconds(remainingMs(deadline)))) {
        JsonMap event = parseJson(*line);
        if (event.get("event") == name) return event;
    }
    return std::nullopt;
}

std::optional<int> PeerProcess::waitExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!status_ && pid_ > 0) {
        int st = 0;
        // WNOHANG keeps the deadline in force; a timeout of 0 still checks once. Running out of
        // time leaves status_ empty, so a later call can try again.
        const pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_)
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        else if (r < 0 || Clock::now() >= deadline)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
}
