// The forward dialog: where the marked messages go, chosen from a list.
#pragma once

#include <QDialog>

class QPainter;
#include <string>
#include <vector>

#include "conversations/selection.h"

class QListWidget;

class ForwardDialog : public QDialog {
  public:
    ForwardDialog(QWidget* owner, std::vector<ForwardTarget> targets);
    // The conversation chosen when the dialog was accepted, else empty.
    const std::string& chosenConv() const { return chosen_; }
    QListWidget* list() const { return list_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void paintPage(QPainter& p, QSize page);
    void forward();

    std::vector<ForwardTarget> targets_;
    QListWidget* list_;
    std::string chosen_;
};

// The 转发 command: with something marked, lists the destinations as they are
// now, runs the dialog modally and forwards to the chosen one. A second call
// while it is open brings it forward.
void showForwardDialog(QWidget* mainWindow);
