// The group dialog: "建立群聊" (create) and "群管理" (manage the current
// group). Its decisions are the group dialog model's; this is the widgets.
#pragma once

#include <QAbstractButton>
#include <QDialog>

class QPainter;
#include <map>

#include "groups/events/group_dialog_model.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;

// Owner-drawn: green for OK and add, red caption for leave, grey when disabled.
class GroupDialogButton : public QAbstractButton {
  public:
    GroupDialogButton(QWidget* parent, int id, const QString& text);
    int controlId() const { return id_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    int id_;
};

class GroupDialog : public QDialog {
  public:
    GroupDialog(QWidget* owner, GroupDialogModel model);
    ~GroupDialog() override;
    GroupDialogModel& model() { return model_; }
    // The control with that id (buttons, edits, lists, boxes), or null.
    QWidget* control(int id) const;
    // A button's action, as its click runs it.
    void press(int id);
    // Where the painted labels go on a page that wide, top to bottom.
    std::vector<QRect> labelRects(int pageWidth) const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void paintPage(QPainter& p, QSize page);
    void buildCreate();
    void buildManage();
    void fillLists();
    void applyEnabled();
    void takeControlValues();
    GroupDialogButton* addButton(int id, const QString& text, int x, int y, int w, int h);

    GroupDialogModel model_;
    QLineEdit* name_ = nullptr;
    QListWidget* members_ = nullptr;
    QListWidget* invite_ = nullptr;
    QCheckBox* allow_ = nullptr;
    QCheckBox* public_ = nullptr;
    QPlainTextEdit* announce_ = nullptr;
    std::map<int, QWidget*> controls_;
};

// The main window's new-group and manage-group commands: bring an open
// group dialog forward, or open one and run it modally (manage: only in a
// known group's conversation).
void openCreateGroupDialog(QWidget* owner);
void openManageGroupDialog(QWidget* owner);
