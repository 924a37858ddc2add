// Where every child of the main window goes, from the client size and the
// window's state. Pure, so the table can be checked without widgets.
#pragma once

#include <QRect>
#include <string>

enum class ConvKind { Public, Self, Peer, Group };
ConvKind convKind(const std::string& conv);

struct MainLayoutState {
    int width = 0, height = 0;  // client size in screen pixels
    ConvKind conv = ConvKind::Public;
    bool announcement = false;
    bool quote = false;
    int transfers = 0;  // transfer rows shown (core/toast.h)
    bool selectMode = false;
};

struct MainLayout {
    int headerH = 0, composeTop = 0, quoteH = 0, transferH = 0, chatBottom = 0;
    QRect chat, users, search;
    QRect about, createGroup, chatMenu, call, videoCall, groupManage;
    QRect addIp, scan, settings, refresh;
    QRect selCount, selForward, selDelete, selCancel;
    QRect file, photo, voice, edit, send, cancelAll;
    QRect quoteCancel;
    bool callsVisible = false, groupManageVisible = false, cancelAllVisible = false;
};

inline constexpr int kLeftPanel = 250;
int transferRowsFor(int transfers);
MainLayout computeMainLayout(const MainLayoutState& s);
