#include "groups/events/group_handlers.h"

#include "groups/events/group_events.h"
#include "groups/events/group_search.h"
#include "net/presence.h"
#include "net/receive.h"

void installGroupHandlers() {
    // The sender check needs the address the connection really comes from.
    setTcpHandler("group", [](const JsonMap& h, SockReader& reader) {
        handleGroupEvent(h, peerAddress(reader.sock()));
    });
    setDatagramHandler("group_search", answerGroupSearch);
    setDatagramHandler("group_result", collectGroupResult);
}
