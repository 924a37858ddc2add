/*
 * Builds the list of places a message can go and turns the marked messages into fresh own messages
 * there. Each one that can be forwarded gets a new id and time, is stored locally and has a
 * delivery job made for it; the jobs leave together after the loop.
 */
#include "conversations/own_message.h"
#include "conversations/selection.h"
#include "conversations/store.h"
#include "core/files.h"
#include "core/registries.h"
#include "core/toast.h"
#include "net/delivery.h"
#include "net/network.h"
#include "net/recipients.h"

namespace {

bool forwardable(const Msg& m) {
    if (m.kind == MsgKind::Call) return false;
    return !m.kind.hasFile() || (!m.filePath.empty() && fileExists(m.filePath));
}

}  // namespace

std::vector<ForwardTarget> forwardTargets() {
    refreshUsersUi();
    std::vector<ForwardTarget> out;
    out.push_back({kPublicConv, "公共广场"});
    for (const Group& g : g_groupsUi) out.push_back({groupConv(g.gid), "群聊 · " + g.name});
    for (const User& u : g_usersUi) {
        if (u.cid == g_myCid)
            out.push_back({u.cid, u.name + "（我自己）"});
        else
            out.push_back({u.cid, u.name + "（" + u.ip + "）"});
    }
    return out;
}

void forwardSelectedTo(const std::string& target) {
    if (target.empty()) return;  // no destination chosen
    const std::vector<User> targets = peersForConv(target);
    // Collected before anything is stored, because appendMessage adds to g_msgs and would disturb
    // a loop over it.
    std::vector<const Msg*> marked;
    for (const Msg* m : g_msgs)
        if (m->selected) marked.push_back(m);
    std::vector<SendJob> jobs;
    int skipped = 0;
    for (const Msg* src : marked) {
        if (!forwardable(*src)) {
            ++skipped;
            continue;
        }
        auto msg = newOwnMessage(src->kind, target);
        msg->text = src->text;
        msg->filePath = src->filePath;
        msg->fileName = src->fileName;
        // The stored file may have changed since it was recorded: the header
        // announces what it holds now (a missing one fails at sending).
        const int64_t now = src->kind.hasFile() ? fileSizeOf(src->filePath) : -1;
        // Kinds without a file give -1 here and keep the recorded size, as does a file whose size
        // comes back negative.
        msg->fileSize = now >= 0 ? now : src->fileSize;
        // Built before the append, which moves msg away.
        jobs.push_back(jobFor(*msg, targets));
        appendMessage(std::move(msg), target == g_currentConv);
    }
    const int forwarded = static_cast<int>(jobs.size());
    dispatchJobs(std::move(jobs));
    std::string done = "已转发 " + std::to_string(forwarded) + " 条";
    // Messages are stored even with nobody online, so an empty peer list gets its own toast
    // instead of the count; the public square and the user's own chat are exempt.
    if (forwarded > 0 && targets.empty() && target != kPublicConv && target != g_myCid)
        showToast("对方/群成员不在线，转发未发送");
    else if (skipped == 0)
        showToast(done);
    else
        showToast(done + "，" + std::to_string(skipped) + " 条文件不存在已跳过");
    exitSelectMode();
}
