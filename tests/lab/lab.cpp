/*
 * Builds small networks out of Linux network namespaces and runs real peer processes in them. A
 * Lab makes one namespace that holds a bridge and one namespace for each host, cabled by veth
 * pairs, mostly through the ip command. A LabNode starts the peer program in a host's namespace,
 * writes JSON lines to its standard input and gathers its output on two reader threads, which
 * share the event and error lists with the waiting test under one mutex. Nodes live inside a Lab's
 * namespaces and directory, so they have to be destroyed before it. Global slots record namespaces
 * and process ids for the signal handler.
 */
#include "tests/lab/lab.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/core/numbered.h"

#ifndef PARLORA_PEER_PATH
#error "PARLORA_PEER_PATH must name the parlora-peer executable"
#endif

namespace {

// What the signal handler must clean up: fixed slots, no allocation there.
constexpr size_t kSlots = 2048;
// A slot's text counts only while the flag at the same index in g_nsUsed is set.
std::array<std::array<char, 64>, kSlots> g_nsSlots{};
std::array<std::atomic<bool>, kSlots> g_nsUsed{};
// Zero marks a free slot.
std::array<std::atomic<pid_t>, kSlots> g_nodePids{};
std::atomic<unsigned> g_labSeq{0};

// The exchange claims a slot for one thread, so labs built in parallel never write the same one.
// With all slots taken the name goes unrecorded, and only the Lab's destructor or a later sweep
// removes that namespace.
void registerNs(const std::string& name) {
    for (size_t i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (g_nsUsed[i].load() || !g_nsUsed[i].compare_exchange_strong(expected, true)) continue;
        std::snprintf(g_nsSlots[i].data(), g_nsSlots[i].size(), "%s", name.c_str());
        return;
    }
}

void unregisterNs(const std::string& name) {
    for (size_t i = 0; i < kSlots; ++i)
        if (g_nsUsed[i] && name == g_nsSlots[i].data()) g_nsUsed[i] = false;
}

void registerPid(pid_t pid) {
    for (auto& slot : g_nodePids) {
        pid_t expected = 0;
        if (slot.compare_exchange_strong(expected, pid)) return;
    }
}

// Called once the process has been reaped: from then on the kernel may give its number to another
// process, which onSignal must not kill.
void unregisterPid(pid_t pid) {
    for (auto& slot : g_nodePids) {
        pid_t expected = pid;
        slot.compare_exchange_strong(expected, 0);
    }
}

// Runs argv quietly and waits; async-signal-safe apart from building argv.
int spawnWait(const char* const* argv) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], const_cast<char* const*>(argv));
        // Reached only if exec fails. _exit skips the exit handlers and stdio buffers copied from
        // the parent, which would otherwise run or be written twice.
        _exit(127);
    }
    if (pid < 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The command's own exit status, 127 if it could not be started, or -1 if a signal ended it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for the command to end, so each step finds the result of the one before. The pointers in
// argv lead into args, which lives until the return.
int ipCmd(std::vector<std::string> args) {
    std::vector<const char*> argv{"ip"};
    for (auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return spawnWait(argv.data());
}

void deleteNs(const char* name) {
    const char* argv[] = {"ip", "netns", "del", name, nullptr};
    spawnWait(argv);
}

// Nodes are killed before the namespaces they run in are deleted. Restoring the default action and
// raising the signal again lets the process end by that signal, as its parent expects.
void onSignal(int sig) {
    for (auto& slot : g_nodePids)
        if (pid_t p = slot.load()) ::kill(p, SIGKILL);
    for (size_t i = 0; i < kSlots; ++i)
        if (g_nsUsed[i]) deleteNs(g_nsSlots[i].data());
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

std::string labHostAddress(int host, int prefixLength) {
    constexpr int kPerBlock = 240;
    const int block = prefixLength <= 16 ? host / kPerBlock : 0;
    const int last = 11 + (prefixLength <= 16 ? host % kPerBlock : host);
    if (last > 254 || block > 255) {
        std::fprintf(stderr, "lab: host %d does not fit a /%d\n", host, prefixLength);
        std::abort();
    }
    return "10.77." + std::to_string(block) + "." + std::to_string(last);
}

namespace {

std::string& peerProgram() {
    static std::string path = PARLORA_PEER_PATH;
    return path;
}

}  // namespace

// Holds for nodes started from now on; an empty path brings back the built-in one.
void setLabPeerProgram(const std::string& path) {
    peerProgram() = path.empty() ? PARLORA_PEER_PATH : path;
}

void sweepStaleLabs() {
    std::FILE* list = popen("ip netns list 2>/dev/null", "r");
    if (!list) return;
    char line[256];
    std::vector<std::string> stale;
    while (std::fgets(line, sizeof line, list)) {
        // The listing may add an id after the name, so the name ends at the first space.
        std::string name(line, std::strcspn(line, " \n"));
        if (name.rfind("plab", 0) != 0) continue;
        // The owner's process id follows the four letters: "plab4242x0h1" gives 4242, as atol
        // stops at the x.
        pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + 4));
        // Signal 0 only asks whether the process exists. Only ESRCH proves that it is gone, so a
        // lab of a running test, even another user's, is left alone.
        if (owner > 0 && owner != getpid() && ::kill(owner, 0) != 0 && errno == ESRCH)
            stale.push_back(name);
    }
    pclose(list);
    for (auto& n : stale) deleteNs(n.c_str());
}

namespace {

// Both the availability probe and each Lab come through here, whichever is first. With SIGPIPE
// ignored, writing to a node that has exited fails with an error instead of ending the test.
void prepareOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::signal(SIGPIPE, SIG_IGN);
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        sweepStaleLabs();
    });
}

// mkdtemp fills in the X's in place, hence the copy. Returns an empty path on failure.
std::string makeTempDir(const std::string& pattern) {
    std::string path = pattern;
    if (!mkdtemp(path.data())) return {};
    return path;
}

}  // namespace

// Probes once per process and keeps the answer; an empty one means that labs can run.
std::string labUnavailableReason() {
    static const std::string reason = [] {
        if (geteuid() != 0) return std::string("needs root to make network namespaces; skipped");
        prepareOnce();
        const std::string probe = "plab" + std::to_string(getpid()) + "probe";
        if (ipCmd({"netns", "add", probe}) != 0)
            return std::string("`ip netns add` failed; skipped");
        // In a plain chroot adding works but entering does not.
        const bool enters = ipCmd({"netns", "exec", probe, "true"}) == 0;
        ipCmd({"netns", "del", probe});
        if (!enters) return std::string("`ip netns exec` failed; skipped");
        return std::string();
    }();
    return reason;
}

Lab::Lab(int hosts, LabShape shape) : defaultRoute_(shape.defaultRoute) {
    prepareOnce();
    // For process 4242 the first lab gets "plab4242x0", its bridge "plab4242x0b" and its first
    // host "plab4242x0h0". sweepStaleLabs relies on this form.
    const std::string prefix = "plab" + std::to_string(getpid()) + "x" + std::to_string(g_labSeq++);
    dir_ = makeTempDir("/tmp/parlora-lab-XXXXXX");
    bridge_ = prefix + "b";
    // Recorded before it is made, so that a signal between the two steps still cleans it up.
    registerNs(bridge_);
    ipCmd({"netns", "add", bridge_});
    ipCmd({"-n", bridge_, "link", "add", "br0", "type", "bridge"});
    ipCmd({"-n", bridge_, "link", "set", "br0", "up"});
    // A switch does not run the firewall on the frames it forwards; where
    // br_netfilter is loaded the bridge would, at the sender's expense.
    ipCmd({"netns", "exec", bridge_, "sysctl", "-qw", "net.bridge.bridge-nf-call-iptables=0",
           "net.bridge.bridge-nf-call-ip6tables=0", "net.bridge.bridge-nf-call-arptables=0"});
    for (int i = 0; i < hosts; ++i) {
        // The bridge side of host i's cable (GCC 12 warns wrongly on "h" + to_string).
        const std::string port = std::string("h") + std::to_string(i);
        const std::string host = prefix + port;
        registerNs(host);
        hosts_.push_back(host);
        addresses_.push_back(labHostAddress(i, shape.prefixLength));
        // The number of the next interface: eth0 is taken, so addNetwork starts at eth1.
        cables_.push_back(1);
        ipCmd({"netns", "add", host});
        ipCmd({"link", "add", "eth0", "netns", host, "type", "veth", "peer", "name", port, "netns",
               bridge_});
        ipCmd({"-n", bridge_, "link", "set", port, "master", "br0", "up"});
        ipCmd({"-n", host, "addr", "add", ip(i) + "/" + std::to_string(shape.prefixLength), "brd",
               "+", "dev", "eth0"});
        ipCmd({"-n", host, "link", "set", "eth0", "up"});
        ipCmd({"-n", host, "link", "set", "lo", "up"});
        // Leads only into this lab's bridge; 255.255.255.255 needs a route.
        if (shape.defaultRoute) ipCmd({"-n", host, "route", "add", "default", "dev", "eth0"});
    }
}

// Removing the last address also drops the routes through eth0, so the default route is set again.
// The recorded address is kept without its prefix length.
void Lab::setAddress(int host, const std::string& cidr) {
    const std::string& ns = hosts_.at(host);
    ipCmd({"-n", ns, "addr", "flush", "dev", "eth0"});
    ipCmd({"-n", ns, "addr", "add", cidr, "brd", "+", "dev", "eth0"});
    if (defaultRoute_) ipCmd({"-n", ns, "route", "replace", "default", "dev", "eth0"});
    addresses_.at(host) = cidr.substr(0, cidr.find('/'));
}

// Joins the given hosts by a further bridge, each through a new interface. The addresses recorded
// for the hosts stay those of eth0.
void Lab::addNetwork(const std::vector<std::pair<int, std::string>>& members) {
    const std::string br = "br" + std::to_string(networks_++);
    ipCmd({"-n", bridge_, "link", "add", br, "type", "bridge"});
    ipCmd({"-n", bridge_, "link", "set", br, "up"});
    for (const auto& [host, cidr] : members) {
        const std::string& ns = hosts_.at(host);
        const std::string dev = "eth" + std::to_string(cables_.at(host)++);
        // The bridge's name in the port's name keeps it apart from the same host's ports on other
        // bridges, as all of them share one namespace.
        const std::string port = numbered("h", host) + br;
        ipCmd({"link", "add", dev, "netns", ns, "type", "veth", "peer", "name", port, "netns",
               bridge_});
        ipCmd({"-n", bridge_, "link", "set", port, "master", br, "up"});
        ipCmd({"-n", ns, "addr", "add", cidr, "brd", "+", "dev", dev});
        ipCmd({"-n", ns, "link", "set", dev, "up"});
    }
}

void Lab::unplugFirst(int host) const {
    ipCmd({"-n", hosts_.at(host), "link", "set", "eth0", "down"});
}

// Each name is released only after its namespace is deleted, so a signal in between still finds
// it. The error code keeps a failed removal of the directory from throwing out of the destructor.
Lab::~Lab() {
    for (auto& h : hosts_) {
        deleteNs(h.c_str());
        unregisterNs(h);
    }
    deleteNs(bridge_.c_str());
    unregisterNs(bridge_);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

int Lab::run(int host, const std::string& command) const {
    const char* argv[] = {"ip", "netns", "exec",          hosts_.at(host).c_str(),
                          "sh", "-c",    command.c_str(), nullptr};
    return spawnWait(argv);
}

// setns moves only the calling thread, so the work gets a thread of its own and the rest of the
// test stays where it was. Sockets opened in fn belong to the host. If the namespace can't be
// entered, fn is not run.
std::thread Lab::spawnInHost(int host, std::function<void()> fn) const {
    return std::thread([path = "/run/netns/" + hosts_.at(host), fn = std::move(fn)] {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        bool joined = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0) ::close(fd);
        if (joined) fn();
    });
}

// Joining before the return makes it sound to capture locals by reference. True means only that fn
// was started, not that its checks passed.
bool Lab::inHost(int host, const std::function<void()>& fn) const {
    bool ran = false;
    spawnInHost(host, [&] {
        ran = true;
        fn();
    }).join();
    return ran;
}

void Lab::addAddress(int host, const std::string& cidr) const {
    ipCmd({"-n", hosts_.at(host), "addr", "add", cidr, "dev", "eth0"});
}

LabNode::LabNode(const Lab& lab, int host, const std::string& name)
    : LabNode(lab, host, name, std::string(), {}) {}

LabNode::LabNode(const Lab& lab, int host, const std::string& name, const std::string& root)
    : LabNode(lab, host, name, root, {}) {}

LabNode::LabNode(const Lab& lab, int host, const std::string& name,
                 const std::vector<std::string>& env)
    : LabNode(lab, host, name, std::string(), env) {}

// An empty root gets a fresh directory within the lab's; a given one is used again with its files,
// which is how a node is restarted with its old data.
LabNode::LabNode(const Lab& lab, int host, const std::string& name, const std::string& root,
                 const std::vector<std::string>& env)
    : root_(root), ip_(lab.ip(host)) {
    if (root_.empty()) root_ = makeTempDir(lab.dir() + "/node-XXXXXX");
    for (const char* sub : {"home", "data", "cache", "config", "run", "downloads"})
        ::mkdir((root_ + "/" + sub).c_str(), 0700);
    std::vector<std::string> args = {"ip",
                                     "netns",
                                     "exec",
                                     lab.ns(host),
                                     "env",
                                     "HOME=" + root_ + "/home",
                                     "XDG_DATA_HOME=" + root_ + "/data",
                                     "XDG_CACHE_HOME=" + root_ + "/cache",
                                     "XDG_CONFIG_HOME=" + root_ + "/config",
                                     "XDG_RUNTIME_DIR=" + root_ + "/run",
                                     "XDG_DOWNLOAD_DIR=" + root_ + "/downloads"};
    // Placed after the defaults, since env lets the later of two settings for a name win.
    args.insert(args.end(), env.begin(), env.end());
    args.push_back(peerProgram());
    args.emplace_back("--name");
    args.push_back(name);
    int toNode[2], fromNode[2], errNode[2];
    // Close-on-exec keeps these ends out of other nodes started meanwhile. A stray copy of a write
    // end would keep the reader from seeing the end of output.
    if (pipe2(toNode, O_CLOEXEC) != 0 || pipe2(fromNode, O_CLOEXEC) != 0 ||
        pipe2(errNode, O_CLOEXEC) != 0)
        return;
    // ip and env each replace themselves by the next program, so pid_ is the peer itself for
    // signals and /proc. Linux ties the death signal below to the thread that forks, so create
    // nodes on a thread that outlives them.
    pid_ = fork();
    if (pid_ == 0) {
        // The node never outlives the test, whatever kills the test.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(toNode[0], 0);
        dup2(fromNode[1], 1);
        dup2(errNode[1], 2);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent must drop the child's ends, or the readers would wait for ever after the node
    // exits.
    close(toNode[0]);
    close(fromNode[1]);
    close(errNode[1]);
    in_ = toNode[1];
    if (pid_ > 0) registerPid(pid_);
    reader_ = std::thread([this, fd = fromNode[0]] { readEvents(fd); });
    errReader_ = std::thread([this, fd = errNode[0]] { readErrors(fd); });
    // If the node ends or stays silent for 20 seconds, the constructor still returns, with cid_
    // and port_ at their initial values.
    if (auto ready = waitForEvent("ready", std::chrono::seconds(20))) {
        cid_ = ready->get("cid");
        port_ = static_cast<int>(ready->getInt("port"));
    }
}

// Starts a second process on the same directories, without a name and with no input, and returns
// its exit status; timeout gives 124 if it had to stop it.
int LabNode::runAgain(const Lab& lab, int host) const {
    const std::string& r = root_;
    return lab.run(host, "env HOME=" + r + "/home XDG_DATA_HOME=" + r + "/data XDG_CACHE_HOME=" +
                             r + "/cache XDG_CONFIG_HOME=" + r + "/config XDG_RUNTIME_DIR=" + r +
                             "/run XDG_DOWNLOAD_DIR=" + r + "/downloads timeout 20 " +
                             peerProgram() + " < /dev/null > /dev/null");
}

// Killing the node closes its ends of the pipes, which ends both readers; only then can the joins
// return.
LabNode::~LabNode() {
    kill(SIGKILL);
    if (pid_ > 0 && !reaped_) {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        unregisterPid(pid_);
    }
    if (in_ >= 0) close(in_);
    if (reader_.joinable()) reader_.join();
    if (errReader_.joinable()) errReader_.join();
}

void LabNode::readEvents(int fd) {
    std::FILE* f = fdopen(fd, "r");
    char* line = nullptr;
    size_t cap = 0;
    ssize_t n;
    while (f && (n = getline(&line, &cap, f)) > 0) {
        Event ev = parseJson(std::string_view(line, static_cast<size_t>(n)));
        std::lock_guard lock(mu_);
        events_.push_back(std::move(ev));
        cv_.notify_all();
    }
    free(line);
    if (f) std::fclose(f);
    std::lock_guard lock(mu_);
    // Set under the lock after the last event, so a waiter gives up at once instead of sitting out
    // its timeout.
    closed_ = true;
    cv_.notify_all();
}

// Passes each line on to the test's own standard error as well. Nothing is notified here, so a
// test that waits for a line has to poll errorLines.
void LabNode::readErrors(int fd) {
    std::FILE* f = fdopen(fd, "r");
    char* line = nullptr;
    size_t cap = 0;
    ssize_t n;
    while (f && (n = getline(&line, &cap, f)) > 0) {
        std::fwrite(line, 1, static_cast<size_t>(n), stderr);
        std::lock_guard lock(mu_);
        errors_.emplace_back(line, static_cast<size_t>(n));
    }
    free(line);
    if (f) std::fclose(f);
}

std::vector<std::string> LabNode::errorLines() const {
    std::lock_guard lock(mu_);
    return errors_;
}

void LabNode::send(const JsonPairs& command) {
    std::string line = buildJson(command) + "\n";
    (void)!write(in_, line.data(), line.size());
}

// Looks at events from index `from` on, first those already received, then new ones until the
// fixed deadline. The lock is held while match runs, so match must not call this node's methods
// that lock.
std::optional<Event> LabNode::waitFor(const EventPredicate& match,
                                      std::chrono::milliseconds timeout, size_t from) {
    std::unique_lock lock(mu_);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t next = from;
    for (;;) {
        for (; next < events_.size(); ++next)
            if (match(events_[next])) return events_[next];
        // Checked after the scan, so an event sent just before the node exited is still found.
        if (closed_) return std::nullopt;
        // An event that arrives just as the time runs out leaves next behind the size and gets one
        // more scan.
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && next == events_.size())
            return std::nullopt;
    }
}

std::optional<Event> LabNode::waitForEvent(const std::string& name,
                                           std::chrono::milliseconds timeout, size_t from) {
    return waitFor([&](const Event& e) { return e.view("event") == name; }, timeout, from);
}

std::vector<Event> LabNode::events() const {
    std::lock_guard lock(mu_);
    return events_;
}

// Taken before an action, the count serves as `from` for later waits: with 7 events so far, 7 is
// the index of the next one.
size_t LabNode::eventCount() const {
    std::lock_guard lock(mu_);
    return events_.size();
}

void LabNode::kill(int signal) {
    // Once reaped, the number may belong to another process, so no signal is sent.
    if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

// Doesn't block. It reaps the node when it finds it ended, and reaped_ keeps the destructor from
// waiting for it again. A node that never started counts as exited.
bool LabNode::exited() {
    if (pid_ <= 0 || reaped_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        unregisterPid(pid_);
    }
    return reaped_;
}

// For "VmRSS" a line "VmRSS:  1234 kB" gives 1234. Returns -1 if the process is gone or lacks the
// field.
long procStatusField(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// Each node must report exactly all the others: with three nodes, a count of 2. They are awaited
// in turn, up to ten seconds each.
bool allOnline(std::initializer_list<LabNode*> nodes) {
    for (LabNode* n : nodes)
        if (!n->waitFor(
                [&](const Event& e) {
                    return e.view("event") == "users" &&
                           e.getInt("count") == int64_t(nodes.size() - 1);
                },
                std::chrono::seconds(10)))
            return false;
    return true;
}

long procCpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    long utime = 0, stime = 0;
    // Fields after the command name: state, then ten numbers, then utime and stime.
    size_t close = stat.rfind(')');
    // The command name may itself hold spaces or brackets, so fields are counted from the last
    // closing one; adding 2 steps over it and the space.
    if (close == std::string::npos ||
        std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld",
                    &utime, &stime) != 2)
        return -1;
    // Clock ticks to milliseconds: at 100 ticks a second, 150 user and 50 system ticks make 2000.
    return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
}
