// The settings dialog: the personal tab (nickname, avatar, notifications,
// download folder, update check) and the data tab (figures and clearing).
// Its logic is preferences/settings_edit.h and preferences/data_actions.h; this is the window.
#pragma once

#include <QDialog>

class QPainter;
#include <map>

#include "settings/settings_controls.h"

struct DataTabCalls;
class QCheckBox;
class QLineEdit;
class SettingsButton;

class SettingsDialog : public QDialog {
  public:
    explicit SettingsDialog(QWidget* owner);
    ~SettingsDialog() override;
    void switchTab(int tab);
    int tab() const { return tab_; }
    // Runs a button's command, as its click does.
    void command(SettingsControl id);
    SettingsButton* button(SettingsControl id) const;
    QLineEdit* nameEdit() const { return name_; }
    QCheckBox* notifyBox() const { return notify_; }
    QCheckBox* autostartBox() const { return autostart_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void paintPage(QPainter& p, QSize page);
    void addButton(SettingsControl id, const char* text, QRect unscaled);
    void save();
    void pickAvatar();
    void pickDownloadDir();
    void startUpdateCheck();
    DataTabCalls dataCalls();

    int tab_ = 0;
    QLineEdit* name_ = nullptr;
    QCheckBox* notify_ = nullptr;
    QCheckBox* autostart_ = nullptr;
    std::map<SettingsControl, SettingsButton*> buttons_;
};

// The open dialog, or null.
extern SettingsDialog* g_settingsDlg;

// The main window's settings button and own avatar: brings an open dialog
// forward, else opens one and returns when it is closed.
void showSettingsDialog(QWidget* mainWindow);
