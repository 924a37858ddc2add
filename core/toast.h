// Toasts and transfer rows: the window thread's short-lived status texts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/entities.h"

inline constexpr int64_t kToastMs = 1800;

// Window thread only.
struct StatusTexts {
    std::string toast;       // the toast shown; empty when none
    int64_t toastUntil = 0;  // the tick its time is up
    std::vector<TransferRow> transfers;
    bool toastShowing(int64_t nowTick) const { return !toast.empty() && nowTick < toastUntil; }
    // No toast and no transfer (tests start from this).
    void reset() { *this = {}; }
};
StatusTexts& statusTexts();

// Any thread: hands the text to the window thread; dropped with no sink.
void postToast(const std::string& text);
// Any thread: posts a progress event; an empty key means the label is the key.
void postProgress(const std::string& label, int percent, bool active, const std::string& key);

// Window thread.
void showToast(const std::string& text);
int transferRows();
void applyProgress(const ProgressEvent& ev);
// The one-second timer's toast duty: ends a toast whose time has come.
void expireToast(int64_t nowTick);
