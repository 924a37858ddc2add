// Fetches of peers' pictures from owners on loopback: the version rule, how
// many run at once, the pacing per address and the bounded queue.
#include "media/avatar_fetch_pool.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/registries.h"
#include "media/avatar.h"
#include "platform/socket.h"
#include "tests/core/temp_home.h"
#include "tests/support/loopback_acceptor.h"

using namespace std::chrono_literals;

namespace {

// A short pacing interval keeps the waits here short; set before any fetch
// reads it.
const bool kShortPace = [] { return ::setenv("PARLORA_AVATAR_PACE_MS", "200", 1) == 0; }();

// The loopback address a connection was made to.
std::string targetAddress(int conn) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    char text[INET_ADDRSTRLEN] = "";
    if (::getsockname(conn, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return text;
}

// An owner listening on every loopback address. Each request is served on a
// thread of its own and held until release(), then answered with size 0
// (no picture); it notes when each came, to which address, and the most at once.
class HoldingOwner {
  public:
    ~HoldingOwner() {
        release();
        std::unique_lock lock(mu_);
        closing_ = true;
        std::vector<std::thread> serving = std::move(serving_);
        lock.unlock();
        for (auto& t : serving) t.join();
    }
    int port() const { return acceptor_.port(); }
    void release() {
        std::lock_guard lock(mu_);
        released_ = true;
        cv_.notify_all();
    }
    size_t requests() const {
        std::lock_guard lock(mu_);
        return arrivals_.size();
    }
    int mostAtOnce() const {
        std::lock_guard lock(mu_);
        return mostAtOnce_;
    }
    // Arrival ticks of the requests made to `ip`, in order.
    std::vector<int64_t> arrivalsAt(const std::string& ip) const {
        std::lock_guard lock(mu_);
        std::vector<int64_t> out;
        for (const auto& [from, tick] : arrivals_)
            if (from == ip) out.push_back(tick);
        return out;
    }

  private:
    void serve(int c) {
        SockReader reader(c);
        std::string line;
        reader.readLine(line);
        {
            std::unique_lock lock(mu_);
            arrivals_.emplace_back(targetAddress(c), tickMs());
            mostAtOnce_ = std::max(mostAtOnce_, ++atOnce_);
            cv_.wait(lock, [&] { return released_; });
            --atOnce_;
        }
        sendAllSock(c, std::string("{\"type\":\"avatar\",\"size\":\"0\"}\n"));
        closeSock(c);
    }
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool released_ = false, closing_ = false;
    int atOnce_ = 0, mostAtOnce_ = 0;
    std::vector<std::pair<std::string, int64_t>> arrivals_;
    std::vector<std::thread> serving_;
    LoopbackAcceptor acceptor_{[this](int c) {
        std::lock_guard lock(mu_);
        if (closing_)
            closeSock(c);
        else
            serving_.emplace_back([this, c] { serve(c); });
    }};
};

bool waitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

User peerAt(const std::string& cid, const std::string& ip, int port, int64_t av) {
    User u;
    u.cid = cid;
    u.ip = ip;
    u.port = port;
    u.av = av;
    return u;
}

// Clears the window-thread registries a test used, once its fetches ended.
class FetchTest : public ::testing::Test {
  protected:
    void SetUp() override { avatarState().reset(); }
    void TearDown() override {
        owner_.release();
        EXPECT_TRUE(waitUntil(avatarFetchesIdle));
        avatarState().reset();
    }
    TempHome home_;
    HoldingOwner owner_;
};

}  // namespace

TEST_F(FetchTest, OneFetchPerVersionAndOnlyTheNewestAfterARunningOne) {
    User peer = peerAt("peer-one", "127.0.0.1", owner_.port(), 1001);
    syncPeerAvatar(peer);
    EXPECT_EQ(avatarState().versions[peer.cid], 1001);
    ASSERT_TRUE(waitUntil([&] { return owner_.requests() == 1; }));
    // The same version again starts nothing; newer ones while the fetch runs
    // wait for it, and only the newest of them is fetched after it.
    syncPeerAvatar(peer);
    peer.av = 1002;
    syncPeerAvatar(peer);
    peer.av = 1003;
    syncPeerAvatar(peer);
    EXPECT_EQ(avatarState().versions[peer.cid], 1003);
    EXPECT_EQ(owner_.requests(), 1u);
    owner_.release();
    ASSERT_TRUE(waitUntil([&] { return owner_.requests() == 2 && !avatarFetchPending(peer.cid); }));
    // The same version again: nothing; a failed fetch is not retried.
    syncPeerAvatar(peer);
    EXPECT_FALSE(avatarFetchPending(peer.cid));
    EXPECT_EQ(owner_.requests(), 2u);

    // Version 0 drops the picture; a negative version changes nothing.
    avatarState().pictures[peer.cid] = newBitmap(4, 4);
    peer.av = -7;
    syncPeerAvatar(peer);
    EXPECT_EQ(avatarState().versions[peer.cid], 1003);
    EXPECT_EQ(avatarState().pictures.count(peer.cid), 1u);
    peer.av = 0;
    syncPeerAvatar(peer);
    EXPECT_EQ(avatarState().versions[peer.cid], 0);
    EXPECT_EQ(avatarState().pictures.count(peer.cid), 0u);
    EXPECT_EQ(owner_.requests(), 2u);
}

TEST_F(FetchTest, TwoRunAtOnceAndOneAddressStartsOncePerInterval) {
    // Six peers on addresses of their own, three more sharing one.
    for (int i = 0; i < 6; ++i)
        syncPeerAvatar(peerAt("own-" + std::to_string(i), "127.0.0." + std::to_string(20 + i),
                              owner_.port(), 5));
    for (int i = 0; i < 3; ++i)
        syncPeerAvatar(peerAt("shared-" + std::to_string(i), "127.0.0.30", owner_.port(), 5));
    ASSERT_TRUE(waitUntil([&] { return owner_.requests() == 2; }));
    std::this_thread::sleep_for(300ms);  // a third would have come by now
    EXPECT_EQ(owner_.requests(), 2u);
    owner_.release();
    ASSERT_TRUE(waitUntil([&] { return owner_.requests() == 9 && avatarFetchesIdle(); }));
    EXPECT_EQ(owner_.mostAtOnce(), kAvatarFetchWorkers);
    // One address: each start at least the pacing interval after the one before.
    const std::vector<int64_t> shared = owner_.arrivalsAt("127.0.0.30");
    ASSERT_EQ(shared.size(), 3u);
    ASSERT_TRUE(kShortPace);
    ASSERT_EQ(avatarPaceMs(), 200);
    for (size_t i = 1; i < shared.size(); ++i)
        EXPECT_GE(shared[i] - shared[i - 1], avatarPaceMs() - 20);
}

TEST_F(FetchTest, AFullQueueTakesNothingAndALaterRefreshOffersItAgain) {
    // Two fetches held, so everything after them waits in the queue.
    syncPeerAvatar(peerAt("held-0", "127.0.1.1", owner_.port(), 9));
    syncPeerAvatar(peerAt("held-1", "127.0.1.2", owner_.port(), 9));
    ASSERT_TRUE(waitUntil([&] { return owner_.requests() == 2; }));
    // One address gets its share of the queue, then peers on addresses of
    // their own more than the rest of it.
    auto oneAddress = [&](int i) {
        return peerAt("one-" + std::to_string(i), "127.0.3.1", owner_.port(), 9);
    };
    auto ownAddress = [&](int i) {
        return peerAt("own-" + std::to_string(i),
                      "127.0." + std::to_string(4 + i / 250) + "." + std::to_string(1 + i % 250),
                      owner_.port(), 9);
    };
    const int fromOne = static_cast<int>(kAvatarQueuedPerAddress) + 4;
    const int fromOwn = static_cast<int>(kAvatarQueueLimit - kAvatarQueuedPerAddress) + 20;
    for (int i = 0; i < fromOne; ++i) syncPeerAvatar(oneAddress(i));
    for (int i = 0; i < fromOwn; ++i) syncPeerAvatar(ownAddress(i));
    // The version of a peer the queue had no room for stays unseen.
    EXPECT_EQ(avatarState().versions.size(), 2 + kAvatarQueueLimit);
    EXPECT_EQ(avatarState().versions.count("one-" + std::to_string(kAvatarQueuedPerAddress - 1)),
              1u);
    EXPECT_EQ(avatarState().versions.count("one-" + std::to_string(kAvatarQueuedPerAddress)), 0u);
    EXPECT_EQ(avatarState().versions.count("own-" + std::to_string(fromOwn - 1)), 0u);
    EXPECT_EQ(owner_.requests(), 2u);
    owner_.release();
    ASSERT_TRUE(waitUntil(
        [&] { return owner_.requests() == 2 + kAvatarQueueLimit && avatarFetchesIdle(); }));
    // Offered again once there is room, each is fetched once.
    for (int i = 0; i < fromOne; ++i) syncPeerAvatar(oneAddress(i));
    for (int i = 0; i < fromOwn; ++i) syncPeerAvatar(ownAddress(i));
    const size_t all = 2 + static_cast<size_t>(fromOne + fromOwn);
    ASSERT_TRUE(waitUntil([&] { return owner_.requests() == all && avatarFetchesIdle(); }));
    EXPECT_EQ(avatarState().versions.size(), all);
}

TEST_F(FetchTest, AvatarsOfPeersThatLeftAreForgottenBeyondTheBound) {
    g_myCid = "00112233445566778899aabb";
    avatarState().pictures[g_myCid] = newBitmap(4, 4);
    {
        std::lock_guard lock(g_usersMu);
        for (int i = 0; i < 10; ++i) {
            const User u = peerAt("live-" + std::to_string(i), "127.0.0.1", owner_.port(), 0);
            g_users[u.cid] = u;
        }
    }
    auto remember = [](const std::string& cid) {
        avatarState().versions[cid] = 5;
        avatarState().pictures[cid] = newBitmap(4, 4);
    };
    for (int i = 0; i < 10; ++i) remember("live-" + std::to_string(i));
    const int gone = static_cast<int>(kAvatarPeersRemembered);
    for (int i = 0; i < gone; ++i) remember("gone-" + std::to_string(i));
    // Came after its version was forgotten.
    avatarState().pictures["late-picture"] = newBitmap(4, 4);
    std::vector<std::string> changed;
    avatarState().onChanged = [&](const std::string& cid) { changed.push_back(cid); };

    syncPeerAvatar(peerAt("live-0", "127.0.0.1", owner_.port(), 5));
    EXPECT_EQ(avatarState().versions.size(), 10u);
    EXPECT_EQ(avatarState().pictures.size(), 11u);  // the live ones and the own picture
    EXPECT_EQ(avatarState().pictures.count(g_myCid), 1u);
    EXPECT_EQ(changed.size(), size_t(gone) + 1);
    // Within the bound, peers that left keep theirs.
    changed.clear();
    remember("gone-again");
    syncPeerAvatar(peerAt("live-0", "127.0.0.1", owner_.port(), 5));
    EXPECT_EQ(avatarState().versions.count("gone-again"), 1u);
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(owner_.requests(), 0u);

    avatarState().onChanged = [](const std::string&) {};
    std::lock_guard lock(g_usersMu);
    g_users.clear();
}
