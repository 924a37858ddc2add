// What a screen reader finds painted on the windows themselves: the main
// window's profile, online count, conversation header, announcement, quote
// bar and transfers; the entry gate's avatar tile; the call window's status.
#pragma once

#include <QAccessibleInterface>

class CallWindow;
class EntryGate;
class MainWindow;

QAccessibleInterface* makeMainAccessible(MainWindow* w);
QAccessibleInterface* makeGateAccessible(EntryGate* gate);
QAccessibleInterface* makeCallAccessible(CallWindow* w);
