// Process-wide state. Registries with a lock are shared with workers; the
// rest belong to the window thread alone.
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

// Shared with worker threads.
extern std::map<std::string, User> g_users;
extern std::mutex g_usersMu;
extern std::map<std::string, Group> g_groups;
extern std::mutex g_groupsMu;  // also serialises writers of the groups file
extern std::set<std::string> g_avatarFetching;
extern std::mutex g_avatarMu;
extern Guarded<std::vector<FoundGroup>> g_foundGroups;

// Window thread only.
extern std::vector<Msg*> g_msgs;  // the store owns these, in arrival order
extern std::string g_currentConv;
extern std::map<std::string, int32_t> g_unread;
extern std::map<std::string, std::string> g_convNames;
extern std::vector<TransferRow> g_transfers;
extern std::vector<Group> g_groupsUi;
extern std::vector<User> g_usersUi;
extern std::map<std::string, Bitmap> g_avatarBmp;
extern std::map<std::string, int64_t> g_avatarVerUi;
extern bool g_quoteActive;
extern std::string g_quoteId, g_quoteText, g_quoteName;
extern bool g_selectMode;
extern std::string g_flashMid;
extern int64_t g_flashUntil;
extern std::string g_toast;
extern int64_t g_toastUntil;

// Identity and settings. Written on the window thread; g_myName, g_myIp and
// g_manualIps are read by the presence thread too, hence the guards.
extern Guarded<std::string> g_myName;
extern std::string g_myCid;  // fixed before any worker starts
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
