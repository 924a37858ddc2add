// Reading a widget the way a screen reader does: through Qt's accessibility
// interfaces only.
#pragma once

#include <QAccessible>
#include <QWidget>
#include <string>
#include <vector>

// The children of the widget's interface with this role, in order.
inline std::vector<QAccessibleInterface*> accessibleChildren(QWidget* w, QAccessible::Role role) {
    std::vector<QAccessibleInterface*> out;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (!iface) return out;
    for (int i = 0; i < iface->childCount(); ++i)
        if (QAccessibleInterface* c = iface->child(i); c && c->role() == role) out.push_back(c);
    return out;
}

inline std::string nameOf(QAccessibleInterface* iface) {
    return iface ? iface->text(QAccessible::Name).toStdString() : std::string();
}

inline std::string descriptionOf(QAccessibleInterface* iface) {
    return iface ? iface->text(QAccessible::Description).toStdString() : std::string();
}

// The child of `w`'s interface with this role and name, or null.
inline QAccessibleInterface* accessibleChild(QWidget* w, QAccessible::Role role,
                                             const std::string& name) {
    for (QAccessibleInterface* c : accessibleChildren(w, role))
        if (nameOf(c) == name) return c;
    return nullptr;
}

inline void press(QAccessibleInterface* iface) {
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}
