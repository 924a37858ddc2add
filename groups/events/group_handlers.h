// Plugs the group feature into the network: the "group" connections and the
// search datagrams. Once, before the listeners start.
#pragma once

void installGroupHandlers();
