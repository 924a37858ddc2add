/*
 * Writes call outcomes into the chat store: finishCallRecord takes the peer from the session and
 * passes it to addCallRecord, which builds the message.
 */
#include "media/call_records.h"

#include <memory>

#include "conversations/store.h"
#include "core/clock.h"
#include "core/entities.h"
#include "core/registries.h"
#include "media/call_state.h"

void addCallRecord(const std::string& peerCid, const std::string& peerName,
                   const std::string& text, bool incoming) {
    if (peerCid.empty()) return;
    auto m = std::make_unique<Msg>();
    m->mid = makeMsgId();
    // The sender's id gives the direction, while conv below is the peer either way, so both kinds
    // land in one chat.
    m->cid = incoming ? peerCid : g_myCid;
    m->name = peerName;
    m->kind = MsgKind::Call;
    m->text = text;
    m->conv = peerCid;
    m->time = nowTime();
    appendMessage(std::move(m), false);
}

void finishCallRecord(const std::string& text, bool incoming) {
    CallSession& call = callSession();
    call.recorded = true;
    addCallRecord(call.peer.cid, call.peer.name, text, incoming);
}
