// Turning what the user types or picks into messages of the current conversation.
#pragma once

#include <string>
#include <vector>

#include "conversations/outbox.h"
#include "core/entities.h"

// Sends the input box's text (read and emptied through the UI hooks).
void sendText(const SentFn& sent = {});
// Asks for files through the UI hooks, then sends them.
void sendFiles(bool isPhoto);
// Sends the given files in order as photo or file messages. A photo is first
// copied among the sent ones, off the window thread: its message is stored
// when the copy is made (conversations/outbox.h).
void sendFilePaths(const std::vector<std::string>& paths, bool isPhoto, const SentFn& sent = {});
// Sends a picture file made for this one send (a paste) as a photo; the file
// is removed once the photo has its copy among the sent ones.
void sendPastedPicture(const std::string& path);
// The quote the composer attaches to the next message. Window thread only.
struct ComposerQuote {
    bool active = false;
    std::string id, text, name;   // the quoted message's mid, excerpt and sender
    void reset() { *this = {}; }  // no quote (tests start from this)
};
ComposerQuote& composerQuote();
// Attaches a quote of `msg` to the next message (not offered for call records).
void startQuote(const Msg& msg);
void clearQuote();
// Takes the attached quote into `m`; true when there was one (it stays attached).
bool attachQuote(Msg& m);
// The warning when a message of `what` ("消息", "文件", "语音") stays
// undelivered in `conv` for want of anyone online.
void toastIfNobody(const std::vector<User>& targets, const std::string& conv, const char* what);
// What a quote of `msg` shows: a tag for photos, files and voice, else the
// first 200 characters of the text.
std::string quoteExcerpt(const Msg& msg);
// Fills the preview size of a photo message; the picture itself is decoded
// when first painted (conversations/previews.h).
void prepareThumb(Msg& msg);
void copyTextW(const std::string& text);
// Asks where to save a copy of the message's file, then copies it there.
void saveFileAs(const Msg& msg);

// The sent-photo copies live here; made on demand.
std::string sentDir();
