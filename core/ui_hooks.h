// How window-thread logic reaches the screen. The desktop program fills these
// with its widgets; the headless node with print-and-answer versions. Every
// hook has a harmless default so logic runs with no UI at all.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/image.h"

struct Msg;
struct UiHooks;
extern UiHooks g_ui;

struct UiHooks {
    std::function<void()> repaintMain = [] {};
    std::function<void()> repaintChat = [] {};
    std::function<void()> repaintUsers = [] {};
    std::function<void()> layoutMain = [] {};
    std::function<void()> layoutChat = [] {};
    std::function<void()> scrollChatToBottom = [] {};
    std::function<void()> scrollChatToTop = [] {};
    std::function<bool()> chatAtBottom = [] { return true; };
    std::function<bool()> appInForeground = [] { return true; };
    // A message arrived while the user may be elsewhere: flag the window in the taskbar.
    std::function<void()> askAttention = [] {};
    // A warning question with Yes/No (No the default); true for Yes.
    std::function<bool(const std::string& text)> askYesNo = [](const std::string&) { return true; };
    // A plain question with Yes/No (the question icon); the node answers it as askYesNo.
    std::function<bool(const std::string& text)> askQuestion = [](const std::string& text) {
        return g_ui.askYesNo(text);
    };
    std::function<void(const std::string& text)> showInfo = [](const std::string&) {};
    std::function<void(const std::string& text)> showError = [](const std::string&) {};
    std::function<void(const std::string& text)> showWarning = [](const std::string&) {};
    // One of the program's own files cannot be read (`file` is its path): a
    // warning box in the desktop, a "warning" event in the node.
    std::function<void(const std::string& text, const std::string& file)> warnAboutFile =
        [](const std::string&, const std::string&) {};
    // A desktop notification (tray balloon or notification service).
    std::function<void(const std::string& title, const std::string& body)> notify =
        [](const std::string&, const std::string&) {};
    // A message's notification: as notify, and a click on it opens `conv`.
    std::function<void(const std::string& title, const std::string& body, const std::string& conv)>
        notifyMessage = [](const std::string& title, const std::string& body, const std::string&) {
            g_ui.notify(title, body);
        };
    // Called whenever a toast is put on screen.
    std::function<void(const std::string& text)> toastShown = [](const std::string&) {};
    std::function<void(const std::string& text)> copyText = [](const std::string&) {};
    std::function<void(const Bitmap& picture)> copyPicture = [](const Bitmap&) {};
    // Asks where to save; empty when the user cancelled.
    std::function<std::string(const std::string& suggestedName)> askSavePath =
        [](const std::string&) { return std::string(); };
    // Asks for files to send; empty when cancelled.
    std::function<std::vector<std::string>(bool photos)> askOpenFiles =
        [](bool) { return std::vector<std::string>(); };
    // Asks for a picture to become the avatar; empty when cancelled.
    std::function<std::string()> askAvatarFile = [] { return std::string(); };
    // The message input box.
    std::function<std::string()> inputText = [] { return std::string(); };
    std::function<void(const std::string& text)> setInputText = [](const std::string&) {};
    std::function<void()> focusInput = [] {};
    // Selection mode's bar: shown or hidden, with the caption for the count.
    std::function<void(bool visible, const std::string& caption)> showSelectBar =
        [](bool, const std::string&) {};
    // The chat view forgets its hovered row.
    std::function<void()> resetChatHover = [] {};
    // Opens a file, folder or address with the desktop's default handler.
    std::function<void(const std::string& pathOrUrl)> openExternally = [](const std::string&) {};
    // Plays a voice message (the chat view's click and menu); filled by the voice feature.
    std::function<void(const Msg& msg)> playVoice = [](const Msg&) {};
};

extern UiHooks g_ui;
