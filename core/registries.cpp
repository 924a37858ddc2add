/*
 * Defines the shared state with the values it holds until settings are loaded and the network
 * starts.
 */
#include "core/registries.h"

std::map<std::string, User> g_users;
std::mutex g_usersMu;
std::map<std::string, Group> g_groups;
std::mutex g_groupsMu;
Guarded<std::vector<FoundGroup>> g_foundGroups;

std::vector<Msg*> g_msgs;
// The public conversation is current from the start, so a current conversation exists before any
// is chosen.
std::string g_currentConv = kPublicConv;
std::map<std::string, int32_t> g_unread;
std::map<std::string, std::string> g_convNames;
std::vector<Group> g_groupsUi;
std::vector<User> g_usersUi;

Guarded<std::string> g_myName;
std::string g_myCid;
Guarded<std::string> g_myIp;
std::atomic<int64_t> g_myAvVer{0};
std::atomic<bool> g_hasAvatar{false};
std::atomic<bool> g_notify{true};
Guarded<std::string> g_customDownloadDir;
Guarded<std::set<std::string>> g_manualIps;

std::atomic<int32_t> g_tcpPort{38766};
// -1 is no valid descriptor.
std::atomic<int> g_udpSock{-1};
std::atomic<bool> g_running{true};
std::atomic<bool> g_cancelSend{false};
