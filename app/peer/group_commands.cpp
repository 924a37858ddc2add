// The node's group commands: the group dialog filled and clicked, the search
// box typed into, a found group clicked; and the events of the known groups,
// their notices and the found list.
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "app/peer/feature_commands.h"
#include "app/peer/node_io.h"
#include "core/clock.h"
#include "core/events.h"
#include "core/registries.h"
#include "core/text.h"
#include "core/ui_hooks.h"
#include "groups/events/group_dialog_model.h"
#include "groups/events/group_search.h"
#include "groups/events/local_groups.h"
#include "groups/group_record.h"

namespace {

// Lists the known groups as numbered pairs: "count", then "gid0", "name0" and so on. The index is
// only a position in this listing and can shift when a group is added or removed; the gid
// identifies the group.
JsonPairs groupPairs() {
    std::vector<Group> groups;
    {
        // The lock covers just the copying; the text is built from the copies, so other threads
        // are not held up by it.
        std::lock_guard lock(g_groupsMu);
        for (const auto& [gid, g] : g_groups) groups.push_back(g);
    }
    JsonPairs out{{"count", std::to_string(groups.size())}};
    for (size_t i = 0; i < groups.size(); ++i) {
        const Group& g = groups[i];
        const std::string n = std::to_string(i);
        out.insert(out.end(), {{"gid" + n, g.gid},
                               {"name" + n, g.name},
                               {"owner" + n, g.owner},
                               {"members" + n, groupMembersCsv(g)},
                               {"announce" + n, g.announce},
                               {"groupId" + n, g.groupId},
                               {"public" + n, g.isPublic ? "1" : "0"},
                               {"allow" + n, g.allow ? "1" : "0"},
                               {"names" + n, groupNamesEncoded(g)}});
    }
    return out;
}

// Works on one copy of the list, so the count and the entries agree even if answers arrive
// meanwhile.
JsonPairs foundPairs() {
    const std::vector<FoundGroup> found = g_foundGroups.get();
    JsonPairs out{{"count", std::to_string(found.size())}};
    for (size_t i = 0; i < found.size(); ++i) {
        const FoundGroup& f = found[i];
        const std::string n = std::to_string(i);
        out.insert(out.end(), {{"gid" + n, f.group.gid},
                               {"name" + n, f.group.name},
                               {"groupId" + n, f.group.groupId},
                               {"owner" + n, f.group.owner},
                               {"members" + n, groupMembersCsv(f.group)},
                               {"ip" + n, f.ip},
                               {"port" + n, std::to_string(f.port)}});
    }
    return out;
}

// Answers come in bursts from every member on the LAN: the list is printed at
// most four times a second, and always once more after its last change.
constexpr int64_t kFoundPrintGapMs = 250;

// Prints at once if the gap has passed, otherwise sets one timer for the rest of it. After a print
// at 1000 ms, a call at 1100 waits 1000 + 250 - 1100 = 150 ms; calls until then return early, and
// the timer prints the list as it stands when it fires.
void printFoundSoon() {
    // Far enough back that the first call prints at once. Half the minimum leaves room for the
    // subtraction below, which would overflow from INT64_MIN itself.
    static int64_t lastMs = INT64_MIN / 2;
    static bool waiting = false;
    if (waiting) return;
    // Uses only static variables and captures nothing, so the timer can run it after this function
    // has returned.
    auto print = [] {
        waiting = false;
        lastMs = tickMs();
        emitEvent("found", foundPairs());
    };
    const int64_t wait = lastMs + kFoundPrintGapMs - tickMs();
    if (wait <= 0) return print();
    waiting = true;
    QTimer::singleShot(std::chrono::milliseconds(wait), print);
}

void error(const JsonMap& cmd, const std::string& text) {
    emitEvent("error", {{"text", text}, {"cmd", cmd.get("cmd")}});
}

// The rows of `users` whose cid the command lists, as selected indices.
std::vector<int> selectUsers(const std::vector<User>& users, const std::vector<std::string>& cids) {
    // Follows the order of users, not of cids, and ignores unknown cids: users a, b, c with cids
    // c, x, a give 0 and 2.
    std::vector<int> picked;
    for (size_t i = 0; i < users.size(); ++i)
        if (std::find(cids.begin(), cids.end(), users[i].cid) != cids.end())
            picked.push_back(int(i));
    return picked;
}

// A missing key leaves the model's value alone; a present one sets true for "1" and false for
// anything else.
void setFlag(const JsonMap& cmd, const char* key, bool& box) {
    if (cmd.has(key)) box = cmd.view(key) == "1";
}

void createGroupCommand(const JsonMap& cmd) {
    GroupDialogModel m = createDialogModel();
    m.name = utf16Prefix(cmd.get("name"), kGroupNameLimit);  // the edit's limit
    setFlag(cmd, "allow", m.allow);
    setFlag(cmd, "public", m.isPublic);
    m.selectedPeers = selectUsers(m.peers, decodeGroupMembers(cmd.get("members")));
    // Runs the dialog's own OK action on the filled model, so the command goes through the same
    // step as a click.
    const DialogOutcome out = runDialogAction(m, kDlgOk);
    if (out.createdGid.empty()) return;  // the message box said why
    // The group is looked up again for its groupId, which is printed empty if the group is not
    // found.
    const std::optional<Group> g = localGroup(out.createdGid);
    emitEvent("created", {{"gid", out.createdGid},
                          {"groupId", g ? g->groupId : std::string()},
                          {"conv", groupConv(out.createdGid)}});
}

// Maps an action to its button, or to 0 both for an unknown word and for a leave or dissolve that
// does not fit the role: an owner's "leave" gives 0.
int controlOf(const GroupDialogModel& m, const std::string& action) {
    if (action == "invite") return kDlgAdd;
    if (action == "kick") return kDlgKick;
    if (action == "transfer") return kDlgTransfer;
    if (action == "announce") return kDlgPublish;
    if (action == "saveGroup") return kDlgOk;
    // Button 307 is leave for a member and dissolve for the owner.
    if (action == "leave" && !dialogIsOwner(m)) return kDlgLeave;
    if (action == "dissolve" && dialogIsOwner(m)) return kDlgLeave;
    return 0;
}

void manageCommand(const JsonMap& cmd) {
    GroupDialogModel m;
    if (!manageDialogModel(cmd.get("conv"), m)) return error(cmd, "no such group");
    const std::string action = cmd.get("action");
    const int id = controlOf(m, action);
    // controlOf's 0 cannot tell a misspelled action from a forbidden one, so the names are tested
    // here to choose between the two errors.
    const bool known = action == "invite" || action == "kick" || action == "transfer" ||
                       action == "announce" || action == "saveGroup" || action == "leave" ||
                       action == "dissolve";
    if (!known) return error(cmd, "unknown action");
    // Checked before any field is filled in, so a refused command never reaches runDialogAction.
    if (id == 0 || !dialogControlEnabled(m, id)) return error(cmd, "not allowed");
    if (action == "invite") m.selectedPeers = selectUsers(m.invitePeers, decodeGroupMembers(cmd.get("cids")));
    if (action == "kick" || action == "transfer") {
        auto it = std::find(m.memberCids.begin(), m.memberCids.end(), cmd.get("cid"));
        // A cid that is not a member leaves selectedMember as manageDialogModel set it.
        if (it != m.memberCids.end()) m.selectedMember = int(it - m.memberCids.begin());
    }
    if (action == "announce") m.announce = utf16Prefix(cmd.get("text"), kAnnounceLimit);
    if (action == "saveGroup") {
        // Without "name" the model keeps the name it was loaded with.
        if (cmd.has("name")) m.name = utf16Prefix(cmd.get("name"), kGroupNameLimit);
        setFlag(cmd, "allow", m.allow);
        setFlag(cmd, "public", m.isPublic);
    }
    runDialogAction(m, id);
}

// Looks the gid up in the current search results, so the group must have been found first; the
// first entry with that gid is joined.
void joinCommand(const JsonMap& cmd) {
    const std::string gid = cmd.get("gid");
    for (const FoundGroup& f : g_foundGroups.get())
        if (f.group.gid == gid) return joinFoundGroup(f);
    error(cmd, "no such group");
}

// Prints the known groups whenever they differ from the last print; the
// users panel is refreshed after every change, on any thread's behalf.
void printGroupsOnChange() {
    // Starts as the encoding of an empty list, so a refresh with no groups prints nothing. It is
    // shared so that copies of the hook compare against the same last print.
    auto last = std::make_shared<std::string>(buildJson(JsonPairs{{"count", "0"}}));
    g_ui.repaintUsers = [prev = g_ui.repaintUsers, last] {
        // The earlier hook is called without a test, so repaintUsers must already be set when this
        // is installed.
        prev();
        JsonPairs now = groupPairs();
        std::string encoded = buildJson(now);
        if (encoded == *last) return;
        *last = std::move(encoded);
        emitEvent("groups", now);
    };
}

void printNotices() {
    // Must follow wireFeatures, which assigns groupsChanged outright and would discard this
    // wrapper.
    auto& h = g_eventHandlers;
    h.groupsChanged = [prev = h.groupsChanged](std::unique_ptr<GroupNotice> n) {
        if (n)
            emitEvent("groupnotice",
                      {{"gid", n->gid}, {"text", n->text}, {"removed", n->removed ? "1" : "0"}});
        // Comes after the print because the move gives the notice away. A null notice prints
        // nothing but is still passed on.
        if (prev) prev(std::move(n));
    };
}

}  // namespace

// Call once: a second call would wrap the wrappers and print notices and infos twice.
void installGroupHooks() {
    printGroupsOnChange();
    printNotices();
    g_foundGroupsChanged = printFoundSoon;
    // One info message gives two events, the earlier hook's and then "info".
    g_ui.showInfo = [prev = g_ui.showInfo](const std::string& text) {
        prev(text);
        emitEvent("info", {{"text", text}});
    };
}

void registerGroupCommands() {
    registerPeerCommand("createGroup", createGroupCommand);
    registerPeerCommand("manage", manageCommand);
    // Typed into the search box, which takes 40 characters.
    registerPeerCommand("search",
                        [](const JsonMap& cmd) { searchGroups(utf16Prefix(cmd.get("text"), 40)); });
    // Prints at once, outside printFoundSoon's gap, and does not delay or cancel a print that is
    // waiting.
    registerPeerCommand("found", [](const JsonMap&) { emitEvent("found", foundPairs()); });
    registerPeerCommand("join", joinCommand);
}
