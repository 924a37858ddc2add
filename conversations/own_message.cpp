/*
 * Builds outgoing messages from the user's current profile and packages a copy of one for
 * delivery.
 */
#include "conversations/own_message.h"

#include "core/clock.h"
#include "core/registries.h"
#include "groups/group_record.h"

std::unique_ptr<Msg> newOwnMessage(MsgKind kind, const std::string& conv) {
    auto m = std::make_unique<Msg>();
    m->cid = g_myCid;
    m->name = g_myName.get();
    m->kind = kind;
    m->conv = conv;
    m->time = nowTime();
    m->av = g_hasAvatar ? g_myAvVer.load() : 0;
    m->mid = makeMsgId();
    fillGroupSnapshot(*m);
    return m;
}

SendJob jobFor(const Msg& msg, const std::vector<User>& targets) {
    SendJob job{msg, targets};
    // The pointer leads into the preview cache, which may drop the picture while the job still
    // exists.
    job.msg.thumb = nullptr;
    return job;
}
