/*
 * Carries status texts from worker threads to the window and keeps those on show. The post
 * functions only queue events; showToast and applyProgress change the shared StatusTexts first and
 * then call the g_ui hooks, which draw from it. A toast stays until expireToast finds its time
 * over, a transfer until an inactive event brings its key.
 */
#include "core/toast.h"

#include "core/clock.h"
#include "core/events.h"
#include "core/registries.h"
#include "core/ui_hooks.h"

UiHooks g_ui;

StatusTexts& statusTexts() {
    static StatusTexts texts;
    return texts;
}

void postToast(const std::string& text) {
    postEvent({EventKind::Toast, std::make_unique<std::string>(text)});
}

void postProgress(const std::string& label, int percent, bool active, const std::string& key) {
    auto ev = std::make_unique<ProgressEvent>();
    ev->key = key.empty() ? label : key;
    ev->label = label;
    ev->percent = percent;
    ev->active = active;
    postEvent({EventKind::Progress, std::move(ev)});
}

void showToast(const std::string& text) {
    statusTexts().toast = text;
    statusTexts().toastUntil = tickMs() + kToastMs;
    g_ui.toastShown(text);
    g_ui.repaintChat();
}

int transferRows() {
    // Rounds up at three transfers a row: 3 give one row, 4 give (4 + 2) / 3 = 2.
    return static_cast<int>((statusTexts().transfers.size() + 2) / 3);
}

void applyProgress(const ProgressEvent& ev) {
    // Taken before the change, as only a different row count needs a new layout; otherwise a
    // repaint is enough.
    const int rowsBefore = transferRows();
    auto it = statusTexts().transfers.begin();
    while (it != statusTexts().transfers.end() && it->key != ev.key) ++it;
    if (ev.active) {
        if (it == statusTexts().transfers.end())
            statusTexts().transfers.push_back({ev.key, ev.label, ev.percent});
        else {
            it->label = ev.label;
            it->percent = ev.percent;
        }
    } else if (it != statusTexts().transfers.end()) {
        statusTexts().transfers.erase(it);
    }
    if (transferRows() == rowsBefore) g_ui.repaintMain();
    else g_ui.layoutMain();
}

void expireToast(int64_t nowTick) {
    if (!statusTexts().toast.empty() && !statusTexts().toastShowing(nowTick)) {
        statusTexts().toast.clear();
        g_ui.repaintChat();
    }
}
