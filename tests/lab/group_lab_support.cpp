#include "tests/lab/group_lab_support.h"

using namespace std::chrono_literals;

std::optional<GroupState> groupIn(const Event& groups, const std::string& gid) {
    const int64_t count = groups.getInt("count");
    for (int64_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        if (groups.view("gid" + n) != gid) continue;
        GroupState g;
        g.name = groups.get("name" + n);
        g.owner = groups.get("owner" + n);
        g.members = groups.get("members" + n);
        g.announce = groups.get("announce" + n);
        g.groupId = groups.get("groupId" + n);
        g.names = groups.get("names" + n);
        g.isPublic = groups.view("public" + n) == "1";
        g.allow = groups.view("allow" + n) == "1";
        return g;
    }
    return std::nullopt;
}

std::optional<Event> waitForGroup(LabNode& n, const std::string& gid,
                                  const std::function<bool(const std::optional<GroupState>&)>& match,
                                  size_t from) {
    return n.waitFor(
        [&](const Event& e) { return e.view("event") == "groups" && match(groupIn(e, gid)); }, 10s,
        from);
}

std::optional<Event> waitForNotice(LabNode& n, const std::string& text, size_t from) {
    return n.waitFor(
        [&](const Event& e) { return e.view("event") == "groupnotice" && e.view("text") == text; },
        10s, from);
}

std::optional<Event> waitForToast(LabNode& n, const std::string& text, size_t from) {
    return n.waitFor(
        [&](const Event& e) { return e.view("event") == "toast" && e.view("text") == text; }, 10s,
        from);
}

bool allSee(std::initializer_list<LabNode*> nodes, int peers) {
    for (LabNode* n : nodes)
        if (!n->waitFor(
                [&](const Event& e) {
                    return e.view("event") == "users" && e.getInt("count") == peers;
                },
                10s))
            return false;
    return true;
}

Event createGroup(LabNode& n, const std::string& name, const std::string& members,
                  bool isPublic, bool allow) {
    const size_t mark = n.eventCount();
    n.send({{"cmd", "createGroup"},
            {"name", name},
            {"members", members},
            {"allow", allow ? "1" : "0"},
            {"public", isPublic ? "1" : "0"}});
    return n.waitForEvent("created", 10s, mark).value_or(Event());
}
