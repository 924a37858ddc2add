/*
 * Gives elements that exist only as paint their own accessible objects. AccessiblePainted numbers
 * the real child widgets first and the painted parts after them, and makes a PartInterface the
 * first time a part is asked for, keeping its id in parts_. A PartInterface looks its owner up
 * again for each question, so it stands for a position in the list, not for a particular row or
 * message. Subclasses supply the content through partCount and part.
 */
#include "ui/accessible_painted.h"

#include <QWidget>
#include <algorithm>

namespace {

// A painted element: all it keeps is its widget and place in the list; every
// answer comes from the widget's interface at the time of the question.
class PartInterface : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    PartInterface(QWidget* w, int index) : widget_(w), index_(index) {}

    // Turns false when the list shrinks to this index or below and true again when it grows back;
    // the object itself stays registered meanwhile.
    bool isValid() const override {
        const AccessiblePainted* o = owner();
        return o && index_ < o->partCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        const AccessiblePainted* o = owner();
        return o ? o->window() : nullptr;
    }
    QAccessibleInterface* parent() const override { return owner(); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override {
        const PaintedPart p = part();
        switch (t) {
            case QAccessible::Name:
                return p.name;
            case QAccessible::Description:
                return p.description;
            case QAccessible::Value:
                return p.value;
            default:
                return {};
        }
    }
    QRect rect() const override {
        const AccessiblePainted* o = owner();
        if (!o) return {};
        const QRect r = part().rect;
        return QRect(o->toScreen(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return part().role; }
    QAccessible::State state() const override {
        const AccessiblePainted* o = owner();
        if (!o) return {};
        const PaintedPart p = part();
        QAccessible::State s = p.state;
        // The owner's constructor takes only a QWidget, so this cast holds. The part's rectangle
        // is in that widget's coordinates and can be compared with its rect() directly.
        const auto* w = static_cast<const QWidget*>(o->object());
        if (!w->rect().intersects(p.rect)) s.offscreen = true;
        if (!w->isVisible()) s.invisible = true;
        if (w->hasFocus() && o->focusedPart() == index_) s.focused = true;
        return s;
    }

    // The cast must come before the conversion to void*: with two base classes, a plain this would
    // hand Qt the wrong base's address.
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                 : nullptr;
    }
    QStringList actionNames() const override {
        return isValid() && part().pressable ? QStringList{pressAction()} : QStringList{};
    }
    // Checks everything again, because the list may have changed since the action names were read,
    // and an index past the end must not reach the subclass.
    void doAction(const QString& action) override {
        AccessiblePainted* o = owner();
        if (o && action == pressAction() && index_ < o->partCount() && o->part(index_).pressable)
            o->pressPart(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    // Null once the widget is destroyed, as the QPointer clears itself, or when the widget's
    // interface is of another class. Callers must allow for both.
    AccessiblePainted* owner() const {
        if (!widget_) return nullptr;
        return dynamic_cast<AccessiblePainted*>(QAccessible::queryAccessibleInterface(widget_));
    }
    // Past the end this gives an empty part, so the text and role queries need no check of their
    // own.
    PaintedPart part() const {
        const AccessiblePainted* o = owner();
        return o && index_ < o->partCount() ? o->part(index_) : PaintedPart{};
    }

    QPointer<QWidget> widget_;
    int index_;
};

// The interface of `w` when assistive technology listens and it paints elements.
AccessiblePainted* listenedPainted(QWidget* w) {
    if (!w || !QAccessible::isActive()) return nullptr;
    return dynamic_cast<AccessiblePainted*>(QAccessible::queryAccessibleInterface(w));
}

}  // namespace

AccessiblePainted::AccessiblePainted(QWidget* w, QAccessible::Role role, const QString& name)
    : QAccessibleWidget(w, role, name) {}

// Qt's registry owns the part interfaces, so they are deleted by id. A 0 marks a slot that was
// never asked for.
AccessiblePainted::~AccessiblePainted() {
    for (QAccessible::Id id : parts_)
        if (id) QAccessible::deleteAccessibleInterface(id);
}

int AccessiblePainted::widgetChildCount() const {
    return QAccessibleWidget::childCount();
}

int AccessiblePainted::childCount() const {
    return widgetChildCount() + partCount();
}

QAccessibleInterface* AccessiblePainted::child(int index) const {
    const int widgets = widgetChildCount();
    return index < widgets ? QAccessibleWidget::child(index) : partInterface(index - widgets);
}

QAccessibleInterface* AccessiblePainted::partInterface(int index) const {
    if (index < 0 || index >= partCount()) return nullptr;
    // Asking for part 5 first makes parts_ six long, with slots 0 to 4 still 0. It never shrinks,
    // so a position that comes back gets its earlier interface again.
    if (size_t(index) >= parts_.size()) parts_.resize(size_t(index) + 1, 0);
    QAccessible::Id& id = parts_[size_t(index)];
    if (!id) id = QAccessible::registerAccessibleInterface(new PartInterface(widget(), index));
    return QAccessible::accessibleInterface(id);
}

// Parts are found by id, and the base class answers for child widgets. With 2 child widgets, the
// part in slot 3 is child 5. A slot beyond the current partCount() does not count as a child.
int AccessiblePainted::indexOfChild(const QAccessibleInterface* child) const {
    if (!child) return -1;
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
    const auto it = std::find(parts_.begin(), parts_.end(), id);
    if (it != parts_.end() && int(it - parts_.begin()) < partCount())
        return widgetChildCount() + int(it - parts_.begin());
    return QAccessibleWidget::indexOfChild(child);
}

// Child widgets come first because they lie on top of the painting. Their rectangles are in screen
// coordinates, while the parts use the widget's own, hence the mapped point. Where parts overlap,
// the lowest index wins.
QAccessibleInterface* AccessiblePainted::childAt(int x, int y) const {
    const QPoint at = widget()->mapFromGlobal(QPoint(x, y));
    for (int i = 0; i < widgetChildCount(); ++i)
        if (QAccessibleInterface* c = QAccessibleWidget::child(i); c && c->rect().contains(x, y))
            return c;
    for (int i = 0; i < partCount(); ++i)
        if (part(i).rect.contains(at)) return partInterface(i);
    return nullptr;
}

QAccessibleInterface* AccessiblePainted::focusChild() const {
    if (widget()->hasFocus())
        if (const int index = focusedPart(); index >= 0) return partInterface(index);
    return QAccessibleWidget::focusChild();
}

QPoint AccessiblePainted::toScreen(QPoint at) const {
    return widget()->mapToGlobal(at);
}

void notifyPartsChanged(QWidget* w) {
    if (!listenedPainted(w)) return;
    QAccessibleEvent e(w, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&e);
}

void notifyPart(QWidget* w, int index, QAccessible::Event type) {
    AccessiblePainted* a = listenedPainted(w);
    if (!a || index < 0 || index >= a->partCount()) return;
    // The event is built on the part's interface because a painted part has no QObject to name as
    // its source.
    QAccessibleEvent e(a->partInterface(index), type);
    QAccessible::updateAccessibility(&e);
}
