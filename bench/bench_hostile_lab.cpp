// Hostile or broken hosts in the network lab (needs root; prints why when it
// cannot run). Each figure is measured with the attack and without it in the
// same run: a hello flood, dead recipients, workers held by stalled bodies,
// text poured from one host, a burst of messages to one peer (beside plain
// TCP exchanges over the same link), and the order a burst arrives in.
// Figures only; nothing here passes or fails.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/node_load.h"
#include "core/clock.h"
#include "core/files.h"
#include "platform/socket.h"
#include "tests/lab/lab.h"
#include "tests/lab/lab_wire.h"

using namespace std::chrono_literals;

namespace {

// Waits up to 20 s for a "users" event with exactly `count` users and returns false if none comes.
bool onlineCount(LabNode& n, int64_t count) {
    return bool(n.waitFor(
        [&](const Event& e) { return e.view("event") == "users" && e.getInt("count") == count; },
        20s));
}

// Ten quiet latencies come first, from the same two nodes that are then flooded, so both figures
// share one lab. The flood runs on host 1 in its own thread while this thread keeps measuring.
void helloFlood() {
    Lab lab(3);
    LabNode a(lab, 0, "A"), b(lab, 2, "B");
    onlineCount(a, 1);
    NodeLoad quiet, flooded;
    for (int i = 0; i < 10; ++i) quiet.add(textLatency(b, a, "quiet " + std::to_string(i)));
    const long rssBefore = procStatusField(a.pid(), "VmRSS");
    std::atomic<bool> done{false};
    std::thread flood = lab.spawnInHost(1, [&] {
        // The fixed seed repeats the same sequence of ids from run to run.
        std::mt19937_64 rng(7);
        int udp = openUdp(0, nullptr);
        const int64_t start = tickMs();
        for (int sent = 0; sent < 50000; ++sent) {
            char cid[32];
            // 16 hex digits from one draw and 8 from the low 32 bits of another make a
            // 24-character id, which with its terminator fits the 32 bytes.
            std::snprintf(cid, sizeof cid, "%016llx%08x", static_cast<unsigned long long>(rng()),
                          static_cast<unsigned>(rng()));
            sendFakeHello(udp, a.ip(), cid, "flood", 40000, sent % 2 == 0);
            // Five hellos share each millisecond: number 5,000 is due 1,000 ms after the start,
            // and all 50,000 take about 10 s. Counting from the start rather than from the
            // previous send lets a late sender catch up without sleeping.
            const int64_t due = start + int64_t{sent} / 5;
            // The clock is read again for the sleep. If the due time has passed by then, the
            // duration is zero or negative and sleep_for returns at once.
            if (tickMs() < due)
                std::this_thread::sleep_for(std::chrono::milliseconds(due - tickMs()));
        }
        closeSock(udp);
        done = true;
    });
    // The number of samples is not fixed: each pass takes one latency and a 200 ms pause, until
    // the flood thread sets `done` after its last hello.
    for (int i = 0; !done; ++i) {
        flooded.add(textLatency(b, a, "flooded " + std::to_string(i)));
        std::this_thread::sleep_for(200ms);
    }
    flood.join();
    std::printf(
        "hello flood (10 s of 5,000 new ids/s from one host): text latency median/max %lld/%lld "
        "ms, "
        "without flood %lld/%lld ms (goal <= 1000); VmRSS %ld -> %ld kB\n",
        static_cast<long long>(flooded.median()), static_cast<long long>(flooded.max()),
        static_cast<long long>(quiet.median()), static_cast<long long>(quiet.max()), rssBefore,
        procStatusField(a.pid(), "VmRSS"));
}

// Time until B shows a public text, or the start of a 32 MiB file's body,
// with `dead` recipients of `mode` beside it.
int64_t deliveryStart(FakeMode mode, int dead, bool file) {
    // Locals are destroyed in reverse order, so the fake peers and nodes go before the lab they
    // were built on.
    Lab lab(3);
    LabNode a(lab, 0, "A"), b(lab, 2, "B");
    FakePeers fakes(lab, 1, a.ip(), std::vector<FakeMode>(static_cast<size_t>(dead), mode));
    // A has to count B and every fake, 21 users for 20 fakes, before the send, or the fakes would
    // not yet weigh on the delivery.
    onlineCount(a, dead + 1);
    // Taken before the send, so the wait below starts from the events that follow it.
    const size_t mark = b.eventCount();
    const int64_t start = tickMs();
    if (file) {
        const std::string path = a.root() + "/big.bin";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // 32 chunks of 1 MiB give the 33,554,432 bytes of the file.
        std::string chunk(1 << 20, 'f');
        for (int i = 0; i < 32; ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
        std::fclose(f);
        a.send({{"cmd", "sendfile"}, {"conv", "public"}, {"path", path}, {"photo", "0"}});
    } else {
        a.send({{"cmd", "send"}, {"conv", "public"}, {"text", "to all"}});
    }
    auto got = b.waitFor(
        [&](const Event& e) {
            return file ? e.view("event") == "progress" && e.view("active") == "1"
                        : e.view("event") == "message";
        },
        120s, mark);
    // -1 stands for nothing seen at B within 120 s, and is printed as it is.
    return got ? tickMs() - start : -1;
}

// Each figure comes from a fresh lab. With 0 dead the list of fakes is empty, so the mode passed
// for the two "alone" runs has no effect.
void deadRecipients() {
    const int64_t textAlone = deliveryStart(FakeMode::Full, 0, false);
    const int64_t textDead = deliveryStart(FakeMode::Full, 20, false);
    const int64_t fileAlone = deliveryStart(FakeMode::Stalling, 0, true);
    const int64_t fileStalled = deliveryStart(FakeMode::Stalling, 20, true);
    std::printf(
        "dead recipients: text to the live peer %lld ms with 20 dead (full backlog), %lld ms "
        "alone; file body starts %lld ms with 20 that never read, %lld ms alone (goal <= 1000)\n",
        static_cast<long long>(textDead), static_cast<long long>(textAlone),
        static_cast<long long>(fileStalled), static_cast<long long>(fileAlone));
}

// A third host's text latency while `holders` hosts each hold 128 stalled bodies.
int64_t thirdHostLatency(int holders) {
    // Host 0 runs A and host 3 sends the text, which leaves hosts 1 and 2 for the holders.
    // `holders` must stay at 2 or less, or a holder would share the third host.
    Lab lab(4);
    LabNode a(lab, 0, "A");
    std::atomic<bool> release{false};
    std::vector<std::thread> holding;
    // Each holder copies `h`, because the loop changes it while the threads run. The rest is
    // shared by reference, so the threads are joined before this function returns.
    for (int h = 1; h <= holders; ++h)
        holding.push_back(lab.spawnInHost(h, [&, h] {
            std::vector<int> socks;
            for (int i = 0; i < 128; ++i) {
                JsonPairs hd = rawChatHeader("0123456789abcdef01234567", "X", "public", "");
                setMember(hd, "kind", "file");
                // Names do not repeat across holders: host 2's connection 5 sends 2005.bin, and
                // `i` stays below 1,000.
                std::string name = std::to_string(h * 1000 + i);
                name += ".bin";
                setMember(hd, "fileName", name);
                setMember(hd, "fileSize", "2097152");
                int s = connectTo(a.ip(), a.port());
                // The header announces 2,097,152 bytes but only one byte of body follows, so the
                // transfer stays unfinished until the socket closes.
                sendAllSock(s, buildJson(hd) + "\nx");
                socks.push_back(s);
            }
            while (!release) std::this_thread::sleep_for(20ms);
            for (int s : socks) closeSock(s);
        }));
    std::this_thread::sleep_for(2s);  // the holders settle in
    const size_t mark = a.eventCount();
    const int64_t start = tickMs();
    lab.inHost(3, [&] {
        JsonPairs h = rawChatHeader("5e4de3000000000000000003", "Third", "public", "");
        setMember(h, "text", "third");
        sendRawMessage(a.ip(), a.port(), h);
    });
    // Matching the text itself keeps any event caused by the held files from being taken for the
    // third host's message.
    auto got = a.waitFor(
        [](const Event& e) { return e.view("event") == "message" && e.view("text") == "third"; },
        120s, mark);
    const int64_t ms = got ? tickMs() - start : -1;
    // Set only after the text has arrived or timed out, so the bodies stay stalled for the whole
    // measurement. The joins would never return without it.
    release = true;
    for (auto& t : holding) t.join();
    return ms;
}

void stalledBodies() {
    const int64_t quiet = thirdHostLatency(0), held = thirdHostLatency(2);
    std::printf(
        "receive workers: a third host's text %lld ms while two hosts hold 128 stalled bodies "
        "each, %lld ms without (goal <= 2000)\n",
        static_cast<long long>(held), static_cast<long long>(quiet));
}

void textFlood() {
    Lab lab(2);
    LabNode a(lab, 0, "A");
    const long rssBefore = procStatusField(a.pid(), "VmRSS");
    // The index makes each text distinct: "big7" followed by 200,000 letters, for example. The big
    // pour adds up to about 400 MB of text.
    auto pour = [&](int count, size_t bytes, const std::string& tag) {
        lab.inHost(1, [&] {
            for (int i = 0; i < count; ++i) {
                JsonPairs h = rawChatHeader("5e4de2000000000000000002", "Big", "public", "");
                setMember(h, "text", tag + std::to_string(i) + std::string(bytes, 't'));
                sendRawMessage(a.ip(), a.port(), h, {}, true);
            }
        });
    };
    // The short texts give a memory reading after ordinary traffic, so the growth caused by the
    // big texts can be told from it.
    pour(100, 100, "short");
    const long rssShort = procStatusField(a.pid(), "VmRSS");
    pour(2000, 200 * 1000, "big");
    std::this_thread::sleep_for(2s);
    // Counts the messages of both pours, hence the 2,100 in the printed line.
    int stored = 0;
    for (const Event& e : a.events()) stored += e.view("event") == "message";
    const int64_t historyKb = fileSizeOf(a.root() + "/data/parlora/history.txt") / 1024;
    std::printf(
        "text flood (2,000 texts of 200 KB from one host): %d of 2,100 stored, VmRSS %ld kB idle, "
        "%ld kB after 100 short texts, %ld kB after the flood; history %lld kB\n",
        stored, rssBefore, rssShort, procStatusField(a.pid(), "VmRSS"),
        static_cast<long long>(historyKb));
}

// Sends `count` texts from A to B as fast as the commands go; the seconds
// until all arrived, how many did, and how many neighbours came swapped.
void burst(int count) {
    // Each text is its own index, so B's events alone show which texts arrived and in what order.
    Lab lab(2);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    onlineCount(a, 1);
    const size_t mark = b.eventCount();
    const int64_t start = tickMs();
    for (int i = 0; i < count; ++i)
        a.send({{"cmd", "send"}, {"conv", b.cid()}, {"text", std::to_string(i)}});
    std::vector<int> order;
    // The condition also collects: it appends each message's number and is met at `count`. This
    // relies on being shown each event once. After a timeout `order` holds what did arrive, and
    // the figures are printed from that.
    b.waitFor(
        [&](const Event& e) {
            if (e.view("event") == "message") order.push_back(static_cast<int>(e.getInt("text")));
            return static_cast<int>(order.size()) == count;
        },
        120s, mark);
    const int64_t ms = tickMs() - start;
    int swapped = 0;
    // Counts places where a number is lower than the one just before it: 0, 2, 1, 3 gives 1, and
    // so does 1, 2, 3, 0. With no arrivals or one, the loop does not run.
    for (size_t i = 1; i < order.size(); ++i) swapped += order[i] < order[i - 1];
    int failures = 0;
    for (const Event& e : a.events()) failures += e.view("event") == "toast";
    std::printf(
        "burst of %d texts to one peer: %zu arrived in %.2f s, %d neighbours swapped, %d "
        "failure toasts\n",
        count, order.size(), static_cast<double>(ms) / 1000.0, swapped, failures);
}

// The baseline for a burst: the same number of plain TCP exchanges over the
// same link, one at a time, each a line the server reads before it closes
// first (what every Parlora message costs at least).
void plainExchanges(int count) {
    Lab lab(2);
    std::atomic<bool> listening{false};
    std::thread server = lab.spawnInHost(1, [&] {
        int listener = listenTcp(45000);
        // Set after listenTcp returns, so the client's first connection does not come before the
        // listener exists.
        listening = true;
        // The server accepts exactly `count` connections and then ends, so the client loop must
        // make the same number or the join below would wait forever.
        for (int i = 0; i < count; ++i) {
            int s = ::accept(listener, nullptr, nullptr);
            SockReader r(s);
            std::string line;
            r.readLine(line);
            closeSock(s);
        }
        closeSock(listener);
    });
    while (!listening) std::this_thread::sleep_for(10ms);
    // A stop flag that stays false, so it does not cut a wait short.
    const std::atomic<bool> never{false};
    const int64_t start = tickMs();
    lab.inHost(0, [&] {
        for (int i = 0; i < count; ++i) {
            int s = connectTo(lab.ip(1), 45000);
            sendAllSock(s, std::to_string(i) + "\n");
            // Waiting here keeps the exchanges one at a time and lets the server close first. In
            // TCP the side that closes first keeps the TIME_WAIT state, so 20,000 exchanges do not
            // tie up the client's ports.
            awaitPeerClose(s, 10000, never);
            closeSock(s);
        }
    });
    // Joined before the clock is read, so the time covers the server's last exchange too.
    server.join();
    std::printf("baseline: %d plain TCP exchanges one after another in %.2f s\n", count,
                static_cast<double>(tickMs() - start) / 1000.0);
}

}  // namespace

int main() {
    std::string why = labUnavailableReason();
    if (!why.empty()) {
        std::printf("hostile-host benchmarks skipped: %s\n", why.c_str());
        return 0;
    }
    // Needed before the labs start: the holders' threads belong to this process and keep 256
    // sockets open at once.
    raiseOpenFileLimit();
    helloFlood();
    deadRecipients();
    stalledBodies();
    textFlood();
    // The same count as the larger burst, so those two times compare directly.
    plainExchanges(20000);
    burst(1000);
    burst(20000);
    return 0;
}
