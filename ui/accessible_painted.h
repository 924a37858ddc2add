// Accessibility of widgets that paint their own elements (rows, messages,
// tiles, status lines): the widget's interface lists its real child widgets,
// then one child interface per painted element, each asking the widget's
// interface for its role, texts, place and state whenever it is queried, so
// nothing is kept that could go stale.
#pragma once

#include <QAccessibleWidget>
#include <QPointer>
#include <QString>
#include <vector>

// One painted element as a screen reader sees it.
struct PaintedPart {
    QAccessible::Role role = QAccessible::StaticText;
    QString name;
    QString description;
    QString value;
    QRect rect;  // in the widget's coordinates
    QAccessible::State state;
    bool pressable = false;  // offers the press action
};

class AccessiblePainted : public QAccessibleWidget {
  public:
    AccessiblePainted(QWidget* w, QAccessible::Role role, const QString& name = {});
    ~AccessiblePainted() override;

    // The painted elements, in reading order.
    virtual int partCount() const = 0;
    virtual PaintedPart part(int index) const = 0;
    // The press action of a pressable element.
    virtual void pressPart(int /*index*/) {}
    // The element with the keyboard focus while the widget has it, or -1.
    virtual int focusedPart() const { return -1; }

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // The interface of element `index`, made on first use and kept while the widget lives.
    QAccessibleInterface* partInterface(int index) const;
    // The widget's screen position of a point in its coordinates.
    QPoint toScreen(QPoint at) const;

  private:
    int widgetChildCount() const;
    mutable std::vector<QAccessible::Id> parts_;
};

// Tells assistive technology that the painted elements of `w` changed
// (added, removed or reordered); nothing happens while none listens.
void notifyPartsChanged(QWidget* w);
// Tells it of an event of element `index` of `w`: it took the keyboard focus
// (Focus), its texts changed (NameChanged), it is news to read out (Alert).
void notifyPart(QWidget* w, int index, QAccessible::Event type);

// Makes Qt use the interfaces of the painted widgets (users list, chat
// view, main window, entry gate, call window); done once, before any of
// them is queried.
void installAccessibleFactory();
