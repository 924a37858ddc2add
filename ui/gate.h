// The first-run window: pick a nickname, then the main window takes over.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

class QLineEdit;
class ParloraButton;

class EntryGate : public QWidget {
  public:
    // `enterMain` creates the main window once a name is accepted; `leave`
    // ends the program when the gate is closed without one.
    EntryGate(std::function<void()> enterMain, std::function<void()> leave);
    QLineEdit* nameEdit() const { return name_; }
    ParloraButton* enterButton() const { return enter_; }
    QRect avatarRect() const { return avatarRect_; }
    // The enter button: accepts the name, or refuses a blank one.
    void enter();
    // The avatar tile and the hint band under it open the picture picker.
    bool opensAvatarPicker(QPoint at) const;
    // Makes the chosen file the avatar, or warns that it cannot be read.
    void chooseAvatar(const std::string& path);

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    // With the focus on the avatar tile, Enter or Space opens the picture picker.
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

  private:
    QRect cardRect() const;
    void pickAvatar();
    void layoutGate();

    QLineEdit* name_;
    ParloraButton* enter_;
    QRect avatarRect_;
    std::function<void()> enterMain_;
    std::function<void()> leave_;
};

extern EntryGate* g_gate;
extern bool g_enteringMain;
