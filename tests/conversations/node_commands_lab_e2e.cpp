// The node's conversation commands on one node: quoting, selecting,
// forwarding, the preset answer to questions, and the three deletions.
#include <gtest/gtest.h>

#include "tests/lab/lab.h"

using namespace std::chrono_literals;

namespace {

// Keeps a reference only, so the node must outlive the driver.
struct Driver {
    LabNode& node;

    // Sends a command and returns the first `name` event it causes.
    Event expect(const JsonPairs& cmd, const std::string& name) {
        // The mark is set before sending, so an event of the same name from an earlier command
        // cannot be taken for the answer.
        const size_t mark = node.eventCount();
        node.send(cmd);
        auto e = node.waitForEvent(name, 5s, mark);
        EXPECT_TRUE(e) << buildJson(cmd) << " gave no " << name;
        return e.value_or(Event());
    }
    std::string toastAfter(const JsonPairs& cmd) { return expect(cmd, "toast").get("text"); }
    Event summary(const std::string& conv) {
        return expect({{"cmd", "store"}, {"conv", conv}}, "store");
    }
};

}  // namespace

TEST(LabNodeCommands, SelectForwardAnswerAndDelete) {
    LAB_REQUIRED();
    Lab lab(1);
    LabNode a(lab, 0, "A");
    Driver d{a};
    const std::string me = a.cid();

    const std::string m1 =
        d.expect({{"cmd", "send"}, {"conv", "public"}, {"text", "first"}}, "sent").get("mid");
    // Nothing is awaited for this command; the store command sent after it shows its effect,
    // because commands are handled in order.
    a.send({{"cmd", "quote"}, {"mid", m1}});
    EXPECT_EQ(d.summary("public").get("quoteId"), m1);
    // Without a conv the message goes to the current conversation, here the public one, which then
    // counts 2.
    const std::string m2 = d.expect({{"cmd", "send"}, {"text", "second"}}, "sent").get("mid");
    ASSERT_FALSE(m1.empty() || m2.empty());
    Event pub = d.summary("public");
    EXPECT_EQ(pub.get("count"), "2");
    EXPECT_EQ(pub.get("quoteId"), "");
    EXPECT_EQ(d.expect({{"cmd", "send"}, {"text", " \n "}}, "error").get("text"),
              "nothing to send");

    EXPECT_EQ(d.expect({{"cmd", "select"}, {"mid", m1}}, "selectbar").get("caption"), "已选 1 条");
    EXPECT_EQ(d.expect({{"cmd", "select"}, {"mid", m2}}, "selectbar").get("caption"), "已选 2 条");
    // Forwarding copies the two messages into the conversation with oneself and ends the
    // selection, as selectMode "0" shows below.
    EXPECT_EQ(d.toastAfter({{"cmd", "forward"}, {"conv", me}}), "已转发 2 条");
    Event self = d.summary(me);
    EXPECT_EQ(self.get("count"), "2");
    EXPECT_EQ(self.get("selectMode"), "0");

    // Presets "no" for the next question, so the first delete asks and removes nothing. The second
    // delete goes through without a new answer command: the preset served one question only.
    a.send({{"cmd", "answer"}, {"value", "0"}});
    EXPECT_EQ(d.expect({{"cmd", "delete"}, {"mid", m1}}, "question").get("answer"), "0");
    EXPECT_EQ(d.summary("public").get("count"), "2");
    EXPECT_EQ(d.toastAfter({{"cmd", "delete"}, {"mid", m1}}), "已删除本机记录");
    EXPECT_EQ(d.summary("public").get("count"), "1");
    EXPECT_EQ(d.expect({{"cmd", "delete"}, {"mid", m1}}, "error").get("text"), "no such message");

    // Forwarding had cleared the old selection, so m2 is selected anew and the toast counts 1.
    d.expect({{"cmd", "select"}, {"mid", m2}}, "selectbar");
    EXPECT_EQ(d.toastAfter({{"cmd", "deleteSelected"}}), "已删除 1 条本机记录");
    // deleteConv works on the current conversation, hence the switch. The two forwarded copies are
    // still there although both originals are deleted.
    a.send({{"cmd", "switch"}, {"conv", me}});
    EXPECT_EQ(d.toastAfter({{"cmd", "deleteConv"}}), "已删除本机聊天记录 2 条");
    EXPECT_EQ(d.summary(me).get("total"), "0");
}
