// Who receives a message: copies of online peers, safe on any thread.
#pragma once

#include <string>
#include <vector>

#include "core/entities.h"

std::vector<User> currentPeers();
std::vector<User> peersForConv(const std::string& conv);
std::vector<User> peersForCurrent();  // window thread
std::vector<User> onlineByCids(const std::vector<std::string>& cids);
