// Starting the network side and the window thread's view of the peer table.
#pragma once

#include <functional>

#include "core/entities.h"

// Once per process: binds the TCP listener (setting g_tcpPort before it
// returns) and starts the listener and presence threads.
void startNetwork();
// Sends the hellos once to every target.
void broadcastHello();
// Window thread, on every timer tick and users-changed event: drops silent
// peers, applies the address-conflict rule, and refreshes g_usersUi and
// g_groupsUi for the users panel.
void refreshUsersUi();
// Runs for every live peer, in the users panel's order, on each refresh
// (the avatar version rule plugs in here).
void setPeerRefreshHook(std::function<void(const User&)> fn);
