/*
 * Brings the window up to date after a groups change: lists and dialog first, then the notice,
 * then layout before repaint.
 */
#include "groups/events/groups_changed.h"

#include "conversations/store.h"
#include "core/registries.h"
#include "core/toast.h"
#include "core/ui_hooks.h"
#include "groups/events/group_dialog_model.h"
#include "net/network.h"

void onGroupsChangedEvent(std::unique_ptr<GroupNotice> notice) {
    refreshUsersUi();
    closeGroupDialogIfGone();
    if (notice) {
        // A group the user just lost cannot stay on screen.
        if (notice->removed && g_currentConv == groupConv(notice->gid)) switchConversation(kPublicConv);
        if (!notice->text.empty()) {
            showToast(notice->text);
            // The system notification comes on top of the toast, only with g_notify set and the
            // app in the background.
            if (g_notify && !g_ui.appInForeground()) g_ui.notify("Parlora", notice->text);
        }
    }
    g_ui.layoutMain();
    g_ui.layoutChat();
    g_ui.repaintMain();
    g_ui.repaintChat();
}
