#include "net/network.h"

// Placeholder until presence and the listeners land.
void startNetwork() {}
void broadcastHello() {}
void refreshUsersUi() {}
