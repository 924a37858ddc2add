#include "groups/events/group_handlers.h"

#include "groups/events/group_events.h"

void receiveGroupEvent(const JsonMap& header, SockReader& reader) {
    // The sender check needs the address the connection really comes from.
    handleGroupEvent(header, peerAddress(reader.sock()));
}
