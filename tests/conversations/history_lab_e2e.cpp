// A message sent by one node lands in the other's store and history, and both
// stores come back after the nodes restart.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/files.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;

namespace {

// The count must match exactly; a users event with more or fewer peers is passed over until the 5
// seconds are up.
bool seesPeers(LabNode& n, int count) {
    return n
        .waitFor(
            [&](const Event& e) {
                return e.view("event") == "users" && e.getInt("count") == count;
            },
            5s)
        .has_value();
}

// Asks for a conversation's messages: the "stored" events, then the summary.
std::pair<std::vector<Event>, Event> storeOf(LabNode& n, const std::string& conv) {
    // Taken before the command goes out, so answers to an earlier store request are left out and a
    // quick reply is not missed.
    const size_t mark = n.eventCount();
    n.send({{"cmd", "store"}, {"conv", conv}});
    auto summary = n.waitForEvent("store", 5s, mark);
    std::vector<Event> stored;
    auto all = n.events();
    // The summary comes after the stored events, so once it is here the list is complete. If it
    // did not come, the loop does not run, and the caller gets no messages and an empty Event.
    for (size_t i = mark; i < all.size() && summary; ++i)
        if (all[i].view("event") == "stored") stored.push_back(all[i]);
    return {stored, summary.value_or(Event())};
}

// A file that is not there yet reads as empty, which lets waitForHistory go on polling until it
// appears.
std::string historyOf(const LabNode& n) {
    return readFileBytes(n.root() + "/data/parlora/history.txt").value_or("");
}

// Looks up to 50 times, 100 ms apart, so it gives up after about 5 seconds. A message event does
// not mean that the file has been written already.
bool waitForHistory(const LabNode& n, const std::string& needle) {
    for (int i = 0; i < 50; ++i) {
        if (historyOf(n).find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Waits up to 100 times 50 ms, about 5 seconds. The process must be gone before rerun opens the
// same folders. A failed ASSERT_TRUE leaves only this helper, not the test.
void quit(LabNode& n) {
    n.send({{"cmd", "quit"}});
    for (int i = 0; i < 100 && !n.exited(); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(n.exited());
}

// Starts the node again on the same folders, runs `commands` and lets it end
// with its input; returns the events it printed.
std::vector<Event> rerun(const Lab& lab, int host, const LabNode& n,
                         const std::vector<JsonPairs>& commands) {
    const std::string r = n.root();
    // The stream is a temporary that closes at the end of this statement, so the commands are
    // fully on disk before the node reads them.
    std::ofstream(r + "/commands") << [&] {
        std::string text;
        for (const JsonPairs& c : commands) text += buildJson(c) + "\n";
        return text;
    }();
    // These folders must be the ones the node used before, or it would come up with an empty
    // store; historyOf reads from data/parlora below the same root.
    const std::string env = "HOME=" + r + "/home XDG_DATA_HOME=" + r + "/data XDG_CACHE_HOME=" + r +
                            "/cache XDG_CONFIG_HOME=" + r + "/config XDG_RUNTIME_DIR=" + r +
                            "/run XDG_DOWNLOAD_DIR=" + r + "/downloads";
    // The commands file is the node's standard input, and its end lets the node finish. One that
    // hangs is stopped after 20 seconds, and timeout then returns a status other than 0, which
    // fails the check.
    EXPECT_EQ(lab.run(host, "env " + env + " timeout 20 " PARLORA_PEER_PATH " < " + r +
                                "/commands > " + r + "/out"),
              0);
    std::vector<Event> events;
    std::istringstream out(readFileBytes(r + "/out").value_or(""));
    for (std::string line; std::getline(out, line);) events.push_back(parseJson(line));
    return events;
}

// rerun returns the answers to all its commands in one list, so the texts are picked by
// conversation here.
std::vector<std::string> storedTexts(const std::vector<Event>& events, const std::string& conv) {
    std::vector<std::string> out;
    for (const Event& e : events)
        if (e.view("event") == "stored" && e.view("conv") == conv) out.push_back(e.get("text"));
    return out;
}

}  // namespace

TEST(LabConversations, MessagesReachStoreAndHistoryAndSurviveARestart) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    // Both sides must know each other before anything is sent, since a message goes only to peers
    // that are known by then.
    ASSERT_TRUE(seesPeers(a, 1) && seesPeers(b, 1));
    const std::string aCid = a.cid(), bCid = b.cid();

    // Non-ASCII letters, a line break and quotes have to come through the JSON of the commands,
    // the connection and the history unchanged.
    const std::string hello = "你好 B\n第二行 \"quoted\"";
    a.send({{"cmd", "send"}, {"conv", "public"}, {"text", hello}});
    a.send({{"cmd", "send"}, {"conv", bCid}, {"text", "just for b"}});
    // Both are checked below, so both are waited for.
    for (const std::string& text : {hello, std::string("just for b")})
        ASSERT_TRUE(b.waitFor(
            [&](const Event& e) { return e.view("event") == "message" && e.view("text") == text; },
            5s))
            << text;

    auto [pub, pubSummary] = storeOf(b, "public");
    ASSERT_EQ(pub.size(), 1u);
    EXPECT_EQ(pub[0].get("text"), hello);
    EXPECT_EQ(pub[0].get("cid"), aCid);
    // A private conversation is filed under the other side's id, so this counts only "just for b";
    // the public message from A does not add to it.
    EXPECT_EQ(pubSummary.get("unread:" + aCid), "1");
    auto [priv, privSummary] = storeOf(b, aCid);
    ASSERT_EQ(priv.size(), 1u);
    EXPECT_EQ(priv[0].get("text"), "just for b");
    EXPECT_EQ(privSummary.get("name:" + aCid), "A");
    const std::string mid = pub[0].get("mid");

    // The sender keeps its own copies; the private one in the conversation with B.
    auto [mine, mineSummary] = storeOf(a, bCid);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].get("cid"), aCid);
    // One's own message is not unread; a missing field and "0" both say so.
    EXPECT_TRUE(mineSummary.get("unread:" + bCid).empty() ||
                mineSummary.get("unread:" + bCid) == "0");

    // Checked while the nodes still run, so the history has to be written without waiting for the
    // exit.
    EXPECT_TRUE(waitForHistory(b, "just for b"));
    EXPECT_TRUE(waitForHistory(a, "just for b"));
    EXPECT_NE(historyOf(b).find("\"mid\":\"" + mid + "\""), std::string::npos);

    quit(a);
    quit(b);
    // Both nodes get the same three questions, though each check below looks only at the
    // conversations that node took part in.
    const std::vector<JsonPairs> ask = {{{"cmd", "store"}, {"conv", "public"}},
                                        {{"cmd", "store"}, {"conv", aCid}},
                                        {{"cmd", "store"}, {"conv", bCid}}};
    auto bAgain = rerun(lab, 1, b, ask);
    EXPECT_EQ(storedTexts(bAgain, "public"), std::vector<std::string>{hello});
    EXPECT_EQ(storedTexts(bAgain, aCid), std::vector<std::string>{"just for b"});
    // A has quit by now, so B can have the name only from what it stored itself.
    bool named = false;
    for (const Event& e : bAgain)
        named = named || (e.view("event") == "store" && e.get("name:" + aCid) == "A");
    EXPECT_TRUE(named) << "the private conversation keeps its peer's name before the peer is seen";
    auto aAgain = rerun(lab, 0, a, ask);
    EXPECT_EQ(storedTexts(aAgain, "public"), std::vector<std::string>{hello});
    EXPECT_EQ(storedTexts(aAgain, bCid), std::vector<std::string>{"just for b"});
}
