// A UDP socket that owns its port alone.
#pragma once

// Non-blocking, bound to `port` on all addresses, without address reuse:
// another program (or copy) that holds the port makes this fail instead of
// sharing the datagrams with it. kInvalidSock (-1) on failure.
int openUdpExclusive(int port);
