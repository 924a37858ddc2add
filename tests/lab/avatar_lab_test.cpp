// Avatars between lab nodes: a picture set on one node is fetched by the
// other once per version; removal announces 0; bad replies and odd cids
// never write where they must not.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <deque>
#include <filesystem>

#include "core/files.h"
#include "core/json.h"
#include "media/avatar.h"
#include "platform/image.h"
#include "platform/socket.h"
#include "tests/core/files_in.h"
#include "tests/lab/lab.h"
#include "tests/lab/lab_wire.h"
#include "tests/support/picture_bombs.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A w x h picture: `middle` in its centred square, grey outside.
std::string picture(const std::string& dir, const char* name, int w, int h, QColor middle) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::gray);
    QPainter p(&img);
    const int side = std::min(w, h);
    p.fillRect((w - side) / 2, (h - side) / 2, side, side, middle);
    p.end();
    const std::string path = dir + "/" + name;
    img.save(QString::fromStdString(path));
    return path;
}

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

// Corners and centre of a picture all have `c`.
bool filledWith(const Bitmap& img, QColor c) {
    if (img.isNull()) return false;
    const int w = img.width() - 3, h = img.height() - 3;
    for (QPoint at : {QPoint(2, 2), QPoint(w, 2), QPoint(2, h), QPoint(w, h), QPoint(w / 2, h / 2)})
        if (!near(img.pixelColor(at), c)) return false;
    return true;
}

auto avatarOf(const std::string& cid, const std::string& av) {
    return [cid, av](const Event& e) {
        return e.view("event") == "avatar" && e.view("cid") == cid && e.view("av") == av;
    };
}

auto anyAvatarOf(const std::string& cid) {
    return [cid](const Event& e) { return e.view("event") == "avatar" && e.view("cid") == cid; };
}

bool seesPeers(LabNode& n, int count) {
    return bool(n.waitFor(
        [&](const Event& e) { return e.view("event") == "users" && e.getInt("count") == count; },
        5s));
}

// One avatar request to `ip:port` from inside a lab host: the reply line and body.
std::pair<JsonMap, std::string> askAvatar(const Lab& lab, int host, const std::string& ip, int port) {
    std::pair<JsonMap, std::string> out;
    lab.inHost(host, [&] {
        const int s = connectTo(ip, port);
        if (s == kInvalidSock) return;
        sendAllSock(s, std::string("{\"type\":\"avatar_req\",\"cid\":\"x\"}\n"));
        SockReader r(s);
        std::string line;
        if (r.readLine(line)) {
            out.first = parseJson(line);
            r.readExact(out.second, static_cast<size_t>(std::max<int64_t>(0, out.first.getInt("size"))));
        }
        closeSock(s);
    });
    return out;
}

}  // namespace

TEST(LabAvatars, APictureTravelsOncePerVersionAndRemovalAnnouncesZero) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    ASSERT_TRUE(seesPeers(a, 1) && seesPeers(b, 1));

    // A tall 600 x 1000 picture becomes its middle square.
    a.send({{"cmd", "avatar"}, {"path", picture(a.root(), "tall.png", 600, 1000, Qt::green)}});
    auto own = a.waitFor(anyAvatarOf(a.cid()), 5s);
    ASSERT_TRUE(own);
    const std::string v1 = own->get("av");
    EXPECT_GT(own->getInt("av"), 0);
    EXPECT_EQ(own->get("w"), "256");
    const std::string mine = a.root() + "/data/parlora/avatar.jpg";
    EXPECT_EQ(own->get("path"), mine);
    EXPECT_TRUE(filledWith(decodeImageFile(mine), Qt::green));

    auto got = b.waitFor(avatarOf(a.cid(), v1), 10s);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->get("w"), "256");
    EXPECT_EQ(got->get("h"), "256");
    EXPECT_EQ(got->get("path"), b.cache() + "/avatar_" + a.cid() + ".jpg");
    EXPECT_EQ(readFileBytes(got->get("path")), readFileBytes(mine));

    // A new version is fetched again, and the cached file replaced whole.
    size_t mark = b.eventCount();
    a.send({{"cmd", "avatar"}, {"path", picture(a.root(), "wide.png", 1000, 600, Qt::blue)}});
    auto second = b.waitFor(
        [&](const Event& e) { return anyAvatarOf(a.cid())(e) && e.view("av") != v1; }, 10s, mark);
    ASSERT_TRUE(second);
    EXPECT_TRUE(filledWith(decodeImageFile(second->get("path")), Qt::blue));
    // Hellos of the same version went by meanwhile: the version came once.
    const auto events = b.events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(), avatarOf(a.cid(), v1)), 1);

    // Removal: version 0 for the peers, the file stays, and the reply says 0.
    mark = b.eventCount();
    a.send({{"cmd", "avatar"}, {"path", ""}});
    auto gone = b.waitFor(avatarOf(a.cid(), "0"), 10s, mark);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->get("w"), "0");
    EXPECT_EQ(gone->get("path"), "");
    EXPECT_TRUE(fileExists(mine));
    const auto [reply, body] = askAvatar(lab, 1, a.ip(), a.port());
    EXPECT_EQ(reply.get("type"), "avatar");
    EXPECT_EQ(reply.get("size"), "0");
    EXPECT_TRUE(body.empty());
    a.send({{"cmd", "state"}});
    auto state = a.waitForEvent("state", 5s);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->get("hasAvatar"), "0");
    EXPECT_EQ(state->get("av"), second->get("av"));
}

TEST(LabAvatars, AnUnreadablePictureShowsTheWarning) {
    LAB_REQUIRED();
    Lab lab(1);
    LabNode a(lab, 0, "A");
    ASSERT_TRUE(writeFileAtomic(a.root() + "/junk.png", "no picture"));
    a.send({{"cmd", "avatar"}, {"path", a.root() + "/junk.png"}});
    auto box = a.waitForEvent("box", 5s);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->get("icon"), "warning");
    EXPECT_EQ(box->get("title"), "Parlora");
    EXPECT_EQ(box->get("text"), "这张图片读不了，换一张试试");
    a.send({{"cmd", "state"}});
    auto state = a.waitForEvent("state", 5s);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->get("hasAvatar"), "0");
}

namespace {

// A peer that exists only in the test: it announces itself to one node with
// a version and answers each avatar request with the next scripted reply,
// then waits for the node to close the connection.
class FakeOwner {
  public:
    FakeOwner(const Lab& lab, int host) {
        thread_ = lab.spawnInHost(host, [this] { serve(); });
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return port_ != 0; });
    }
    ~FakeOwner() {
        stop_ = true;
        thread_.join();
    }
    // The next reply, sent whole, or a byte every `drip` until the node closes.
    void script(std::string reply, std::chrono::milliseconds drip = {}) {
        std::lock_guard lock(mu_);
        replies_.push_back({std::move(reply), drip});
    }
    // Drops the replies not sent yet.
    void unscript() {
        std::lock_guard lock(mu_);
        replies_.clear();
    }
    // Waits until `n` requests have come.
    bool waitRequested(size_t n, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
    }
    // Waits until `n` requests were answered and their connections closed.
    bool waitServed(size_t n, std::chrono::seconds timeout) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, timeout, [&] { return served_ >= n; });
    }
    std::vector<JsonMap> requests() const {
        std::lock_guard lock(mu_);
        return requests_;
    }
    int port() const { return port_; }

  private:
    void serve() {
        const int fd = listenTcp(38790);
        {
            std::lock_guard lock(mu_);
            port_ = fd == kInvalidSock ? -1 : 38790;
        }
        cv_.notify_all();
        while (!stop_ && fd != kInvalidSock) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1) continue;
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) continue;
            SockReader r(c);
            std::string line;
            Reply reply;
            r.readLine(line);
            {
                std::lock_guard lock(mu_);
                requests_.push_back(parseJson(line));
                if (!replies_.empty()) {
                    reply = replies_.front();
                    replies_.pop_front();
                }
            }
            cv_.notify_all();
            if (reply.drip.count() == 0)
                sendAllSock(c, reply.bytes);
            else
                dripUntilClosed(c, reply);
            char ch;
            while (::read(c, &ch, 1) > 0) {
            }
            ::close(c);
            std::lock_guard lock(mu_);
            ++served_;
            cv_.notify_all();
        }
        if (fd != kInvalidSock) ::close(fd);
    }
    struct Reply {
        std::string bytes;
        std::chrono::milliseconds drip{};
    };
    void dripUntilClosed(int c, const Reply& reply) {
        for (char byte : reply.bytes) {
            if (stop_ || !sendAllSock(c, &byte, 1)) return;
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(reply.drip.count())) != 0) return;  // closed
        }
    }
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::condition_variable cv_;
    int port_ = 0;
    std::deque<Reply> replies_;
    std::vector<JsonMap> requests_;
    size_t served_ = 0;
};

std::string jpegOf(QColor c) {
    QImage img(64, 64, QImage::Format_RGB32);
    img.fill(c);
    return jpegToMemory(img);
}

std::string replyLine(const std::string& type, const std::string& size) {
    return buildJson({{"type", type}, {"size", size}}) + "\n";
}

}  // namespace

TEST(LabAvatars, BadRepliesWriteNothingAndOddCidsStayInTheCache) {
    LAB_REQUIRED();
    Lab lab(2);
    // Ten fetches from one address: pacing is not what this test is about.
    LabNode b(lab, 0, "B", std::vector<std::string>{"PARLORA_AVATAR_PACE_MS=50"});
    // B has a picture of its own, which nothing a peer says may touch.
    b.send({{"cmd", "avatar"}, {"path", picture(b.root(), "own.png", 300, 300, Qt::red)}});
    ASSERT_TRUE(b.waitFor(anyAvatarOf(b.cid()), 5s));
    const auto ownBytes = readFileBytes(b.root() + "/data/parlora/avatar.jpg");
    FakeOwner owner(lab, 1);
    ASSERT_GT(owner.port(), 0);
    DatagramCatcher from(lab, 1, lab.ip(1));
    ASSERT_TRUE(from.bound());

    // Each bad reply gets its own version, so each is fetched exactly once.
    const std::string bad[] = {
        replyLine("avatar", "0"),
        replyLine("avatar", "-1"),
        replyLine("avatar", "20971521") + std::string(1000, 'x'),
        replyLine("photo", "10") + "0123456789",
        "not json at all\n",
    };
    const std::string cid = "0ddba11000000000000000aa";
    int64_t version = 5000;
    size_t served = 0;
    for (const std::string& reply : bad) {
        owner.script(reply);
        // A version that changes while the node is still ending the previous
        // fetch is fetched only at the next change: announce newer versions
        // until the request comes.
        bool requested = false;
        for (int i = 0; i < 50 && !requested; ++i) {
            ASSERT_TRUE(from.sendHello(b.ip(), cid, "Fake", owner.port(), false, ++version));
            requested = owner.waitRequested(served + 1, 200ms);
        }
        ASSERT_TRUE(requested) << reply;
        ASSERT_TRUE(owner.waitServed(++served, 10s)) << reply;
    }
    // A version announced while its fetch ran is fetched once more after it:
    // let those end on a bad reply before the pictures are queued, or one of
    // them would take a picture meant for another cid.
    for (;;) {
        owner.script("not json at all\n");
        if (!owner.waitRequested(served + 1, 2500ms)) break;
        ASSERT_TRUE(owner.waitServed(++served, 10s));
    }
    owner.unscript();
    EXPECT_EQ(filesIn(b.cache()), 0u);
    for (const auto& req : owner.requests()) {
        EXPECT_EQ(req.get("type"), "avatar_req");
        EXPECT_EQ(req.get("cid"), cid);
    }

    // Valid pictures under cids that look like paths, or like names of the
    // own picture and the staging file, land in the cache folder only.
    const std::string odd[] = {"..\\/:*?\"<>|x", "self", "new", "..", "../../data/parlora/avatar"};
    for (const std::string& oddCid : odd) {
        const std::string jpeg = jpegOf(Qt::yellow);
        owner.script(replyLine("avatar", std::to_string(jpeg.size())) + jpeg);
        ASSERT_TRUE(from.sendHello(b.ip(), oddCid, "Odd", owner.port(), false, 7000));
        auto shown = b.waitFor(avatarOf(oddCid, "7000"), 10s);
        ASSERT_TRUE(shown) << oddCid;
        EXPECT_EQ(fs::path(shown->get("path")).parent_path(), fs::path(b.cache())) << oddCid;
        EXPECT_EQ(readFileBytes(shown->get("path")), jpeg) << oddCid;
    }
    EXPECT_EQ(filesIn(b.cache()), std::size(odd));
    // "self" announcing version 0 drops only its own entry.
    ASSERT_TRUE(from.sendHello(b.ip(), "self", "Odd", owner.port(), false, 0));
    ASSERT_TRUE(b.waitFor(avatarOf("self", "0"), 10s));
    EXPECT_EQ(readFileBytes(b.root() + "/data/parlora/avatar.jpg"), ownBytes);
    const auto events = b.events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(), anyAvatarOf(b.cid())), 1);
    b.send({{"cmd", "state"}});
    auto state = b.waitForEvent("state", 5s);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->get("hasAvatar"), "1");
}

namespace {

// Announces `cid` with a new version each time until the owner has the next
// request: a version that changes while the node still ends the previous
// fetch is fetched only after it.
bool announceUntilRequested(const DatagramCatcher& from, const LabNode& to, FakeOwner& owner,
                            const std::string& cid, int64_t& version, size_t requests) {
    for (int i = 0; i < 50; ++i) {
        if (!from.sendHello(to.ip(), cid, "Fake", owner.port(), false, ++version)) return false;
        if (owner.waitRequested(requests, 300ms)) return true;
    }
    return false;
}

std::string avatarReply(const std::string& body) {
    return replyLine("avatar", std::to_string(body.size())) + body;
}

int64_t cachedAvatarBytes(const std::string& cache) {
    int64_t total = 0;
    for (const auto& e : fs::directory_iterator(cache))
        if (e.path().filename().string().rfind("avatar_", 0) == 0) total += int64_t(e.file_size());
    return total;
}

}  // namespace

TEST(LabAvatars, BombsAndNonPicturesAreNeitherShownNorKept) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode b(lab, 0, "B");
    FakeOwner owner(lab, 1);
    ASSERT_GT(owner.port(), 0);
    DatagramCatcher from(lab, 1, lab.ip(1));
    ASSERT_TRUE(from.bound());
    const std::string cid = "b0bb0b000000000000000001";
    const std::string cached = b.cache() + "/avatar_" + cid + ".jpg";
    int64_t version = 100;
    size_t requests = 0;
    // Each hostile reply follows a good picture, so dropping that picture is
    // the event to wait for.
    const std::pair<const char*, std::string> hostile[] = {
        {"a JPEG claiming 5790 x 5790", jpegClaiming(5790, 5790)},
        {"20 MiB of no picture", std::string(static_cast<size_t>(kAvatarLimit), 'z')},
    };
    for (const auto& [what, body] : hostile) {
        owner.script(avatarReply(jpegOf(Qt::yellow)));
        size_t mark = b.eventCount();
        ASSERT_TRUE(announceUntilRequested(from, b, owner, cid, version, ++requests)) << what;
        auto shown = b.waitFor(
            [&](const Event& e) { return anyAvatarOf(cid)(e) && e.view("w") == "64"; }, 10s, mark);
        ASSERT_TRUE(shown) << what;
        mark = b.eventCount();
        owner.script(avatarReply(body));
        ASSERT_TRUE(announceUntilRequested(from, b, owner, cid, version, ++requests)) << what;
        auto dropped = b.waitFor(
            [&](const Event& e) { return anyAvatarOf(cid)(e) && e.view("w") == "0"; }, 20s, mark);
        ASSERT_TRUE(dropped) << what;
        EXPECT_EQ(dropped->get("path"), "") << what;
        EXPECT_FALSE(fileExists(cached)) << what;
        EXPECT_EQ(filesIn(b.cache()), 0u) << what;
    }
}

TEST(LabAvatars, TheCacheKeepsTheNewestPicturesWithin64MiB) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode b(lab, 0, "B");
    FakeOwner owner(lab, 1);
    ASSERT_GT(owner.port(), 0);
    DatagramCatcher from(lab, 1, lab.ip(1));
    ASSERT_TRUE(from.bound());
    // Pictures padded behind their end to 20 MiB still decode, so only the
    // cache's own bound holds them: five of them from one address.
    std::string padded = jpegOf(Qt::magenta);
    padded.resize(static_cast<size_t>(kAvatarLimit), '\0');
    std::string last;
    for (int i = 0; i < 5; ++i) {
        last = "cafe00000000000000000" + std::to_string(100 + i);
        owner.script(avatarReply(padded));
        ASSERT_TRUE(from.sendHello(b.ip(), last, "Big", owner.port(), false, 42));
        ASSERT_TRUE(b.waitFor(avatarOf(last, "42"), 20s)) << last;
        EXPECT_LE(cachedAvatarBytes(b.cache()), int64_t{64} << 20) << last;
    }
    EXPECT_TRUE(fileExists(b.cache() + "/avatar_" + last + ".jpg"));
    EXPECT_EQ(filesIn(b.cache()), 3u);  // 3 x 20 MiB fit, the two oldest went
}

TEST(LabAvatars, ADrippingReplyIsDroppedAtTheFetchLimit) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode b(lab, 0, "B", std::vector<std::string>{"PARLORA_AVATAR_FETCH_MS=1500"});
    FakeOwner owner(lab, 1);
    ASSERT_GT(owner.port(), 0);
    DatagramCatcher from(lab, 1, lab.ip(1));
    ASSERT_TRUE(from.bound());
    const std::string cid = "d1bd1b000000000000000001";
    // A line, then a picture a byte every 200 ms: the node must close it
    // itself, while the owner still drips.
    const std::string picture = jpegOf(Qt::cyan);
    owner.script(avatarReply(picture), 200ms);
    int64_t version = 1;
    ASSERT_TRUE(announceUntilRequested(from, b, owner, cid, version, 1));
    ASSERT_TRUE(owner.waitServed(1, 6s));  // far before the drip would end, or the usual limit
    // The fetch is over: the next version is fetched and shown.
    owner.script(avatarReply(picture));
    ASSERT_TRUE(announceUntilRequested(from, b, owner, cid, version, 2));
    auto shown = b.waitFor(anyAvatarOf(cid), 10s);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->get("w"), "64");
    const auto events = b.events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(), anyAvatarOf(cid)), 1);
}
