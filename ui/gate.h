// The first-run window: pick a nickname, then the main window takes over.
#pragma once

#include <QWidget>
#include <functional>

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
    // Command 108: accepts the name, or refuses a blank one.
    void enter();

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void closeEvent(QCloseEvent*) override;

  private:
    QRect cardRect() const;
    void layoutGate();

    QLineEdit* name_;
    ParloraButton* enter_;
    QRect avatarRect_;
    std::function<void()> enterMain_;
    std::function<void()> leave_;
};

extern EntryGate* g_gate;
extern bool g_enteringMain;
