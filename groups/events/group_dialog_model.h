// What the group dialog decides, apart from its widgets: the lists it shows,
// which controls the user's role enables, and every action of both modes.
// The desktop dialog and the node's commands run the same functions.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/entities.h"

struct GroupDialogModel {
    bool manage = false;
    Group group;                         // manage: the working copy
    std::vector<User> peers;             // create: online peers, list 302's order
    std::vector<std::string> memberCids;  // manage: list 302's order
    std::vector<std::string> memberTexts;
    std::vector<User> invitePeers;  // manage: online non-members, list 303's order
    std::vector<std::string> inviteTexts;
    // The controls' current values, as the widgets or commands set them.
    std::string name;
    bool allow = false;
    bool isPublic = false;
    std::string announce;
    std::vector<int> selectedPeers;  // create: list 302; manage: list 303
    int selectedMember = -1;         // manage: list 302
};

// Control ids of the dialog.
enum GroupDialogControl {
    kDlgOk = 1,
    kDlgCancel = 2,
    kDlgName = 301,
    kDlgMembers = 302,
    kDlgInvite = 303,
    kDlgAllow = 304,
    kDlgAdd = 305,
    kDlgKick = 306,
    kDlgLeave = 307,
    kDlgTransfer = 308,
    kDlgAnnounce = 309,
    kDlgPublish = 310,
    kDlgPublic = 311,
};
inline constexpr int kGroupNameLimit = 30;
inline constexpr int kAnnounceLimit = 500;

GroupDialogModel createDialogModel();
// False when `conv` is no group conversation of a known group.
bool manageDialogModel(const std::string& conv, GroupDialogModel& m);
void rebuildManageLists(GroupDialogModel& m);
bool dialogIsOwner(const GroupDialogModel& m);
bool dialogControlEnabled(const GroupDialogModel& m, int id);
std::string publicBoxText(const GroupDialogModel& m);
std::string leaveButtonText(const GroupDialogModel& m);
// A member's line in list 302: name, then "（群主）" and "（我）".
std::string memberText(const Group& g, const std::string& cid);
std::string peerText(const User& u);

// What an action asks of the dialog afterwards.
struct DialogOutcome {
    bool close = false;
    std::string createdGid;  // create: the new group
};
// Runs the action of button `id` (1 is create or save by mode).
DialogOutcome runDialogAction(GroupDialogModel& m, int id);

// The open dialog, if any (window thread): its model and how to close it.
struct OpenGroupDialog {
    GroupDialogModel* model = nullptr;
    std::function<void()> close;
};
extern OpenGroupDialog g_groupDlg;
// After a groups change: a manage dialog whose group is gone closes.
void closeGroupDialogIfGone();
