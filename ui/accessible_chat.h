// What a screen reader finds in the chat view: one list item per placed
// message of the conversation shown, with its sender, content, kind, time,
// quote and selection state, then the toast while one shows.
#pragma once

#include <QAccessibleInterface>
#include <QString>

class ChatView;
struct Msg;

QAccessibleInterface* makeChatAccessible(ChatView* view);
// Has the toast just shown read out.
void announceToast(ChatView* view);
// The message's name for a screen reader: sender and content ("小王：你好").
QString messageSpeech(const Msg& m);
// What it says after the name: kind and time, then the quote if any.
QString messageDetails(const Msg& m);
