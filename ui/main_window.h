// The main window: the left panel (profile, search, conversations) and the
// right area (header, chat view, quote bar, transfer rows, compose area).
#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>

#include "ui/main_controls.h"
#include "ui/main_layout.h"

class ChatView;
class MessageEdit;
class QLineEdit;
class ParloraButton;
class SearchBar;
class UsersPanel;

class MainWindow : public QWidget {
  public:
    MainWindow();
    // Places every child from the client size and the current state.
    void layoutMain();
    ParloraButton* button(MainControl id) const;
    QLineEdit* searchEdit() const { return search_; }
    const MainLayout& lastLayout() const { return layout_; }
    // Runs a button's command, as its click does.
    void command(MainControl id);
    // The selection bar's caption (the count button's label).
    void setSelectCaption(const QString& caption);
    SearchBar* searchBar() const { return searchBar_; }
    // "(3) Parlora" while messages are unread, else "Parlora".
    void updateTitle();
    // Asks the taskbar to flag the window, unless it is the active one.
    void askAttention();

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void closeEvent(QCloseEvent*) override;

  private:
    void createChildren();
    void onSearchChanged(const QString& text);

    QLineEdit* search_ = nullptr;
    SearchBar* searchBar_ = nullptr;
    std::map<MainControl, ParloraButton*> buttons_;
    MainLayout layout_;
    QTimer tick_;
    friend MainWindow* createMainWindow(const struct SessionCalls&);
};

extern MainWindow* g_main;
extern bool g_exiting;
extern bool g_trayHintShown;
// Closing without a tray minimizes; this hint says so once per run.
extern bool g_minimizeHintShown;
inline constexpr const char* kMinimizedHint = "Parlora 仍在运行，窗口已最小化到任务栏；按 Ctrl+Q 退出程序";

// What the program runs around the window: the session start (history,
// network, first hello) and the one-second timer's work.
struct SessionCalls {
    std::function<void()> start = [] {};
    std::function<void()> tick = [] {};
};

// The settings button and the own avatar open this; the settings
// dialog lives above the shell and plugs itself in.
void setSettingsCommand(std::function<void()> open);

// Builds the main window, starts the session, then shows the window with
// the tray icon, the one-second timer and the focus in the input box.
MainWindow* createMainWindow(const SessionCalls& calls);
