// The registries every layer shares: users, messages, groups, identity and
// the network's own figures. Their rules, in this one place:
// - g_users under g_usersMu, g_groups under g_groupsMu (which also serialises
//   writers of the groups file); g_foundGroups carries its own lock.
// - The window thread alone touches g_msgs, g_currentConv, g_unread,
//   g_convNames, g_groupsUi and g_usersUi (the panel's copies of the locked
//   registries).
// - g_myName, g_myIp, g_customDownloadDir and g_manualIps are Guarded (the
//   presence thread reads them); g_myCid is fixed before any worker starts;
//   the rest are atomics.
// State of one feature lives in that feature (the composer's quote, the
// selection, toasts, avatars, voice, the call), next to its own rule.
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/entities.h"
#include "core/guarded.h"

// Shared with worker threads, each under its lock.
extern std::map<std::string, User> g_users;
extern std::mutex g_usersMu;
extern std::map<std::string, Group> g_groups;
extern std::mutex g_groupsMu;
extern Guarded<std::vector<FoundGroup>> g_foundGroups;

// Window thread only.
extern std::vector<Msg*> g_msgs;  // the store owns these, in arrival order
extern std::string g_currentConv;
extern std::map<std::string, int32_t> g_unread;
extern std::map<std::string, std::string> g_convNames;
extern std::vector<Group> g_groupsUi;
extern std::vector<User> g_usersUi;

// Identity and settings, written on the window thread.
extern Guarded<std::string> g_myName;
extern std::string g_myCid;
extern Guarded<std::string> g_myIp;
extern std::atomic<int64_t> g_myAvVer;
extern std::atomic<bool> g_hasAvatar;
extern std::atomic<bool> g_notify;
extern Guarded<std::string> g_customDownloadDir;
extern Guarded<std::set<std::string>> g_manualIps;

// Network state.
extern std::atomic<int32_t> g_tcpPort;
extern std::atomic<int> g_udpSock;
extern std::atomic<bool> g_running;
extern std::atomic<bool> g_cancelSend;
