/*
 * Sets up two application-wide defaults, Chinese locale and Qt texts and the highlight colours of
 * menus.
 */
#include "ui/desktop_look.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QPalette>
#include <QTranslator>

#include "ui/theme.h"

bool installChineseQtTexts() {
    // Every text of the program is Chinese, whatever the desktop's language.
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    // Set only after a successful load, so a failed call can be repeated and later calls install
    // no second translator.
    static QTranslator* translator = nullptr;
    if (translator) return true;
    auto* t = new QTranslator(qApp);
    if (!t->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    translator = t;
    return true;
}

void installMenuHighlight() {
    QPalette pal = QApplication::palette("QMenu");
    // Disabled entries keep their colours, and the palette is registered for QMenu only.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Highlight, colours::brandGreen);
        pal.setColor(group, QPalette::HighlightedText, colours::white);
    }
    QApplication::setPalette(pal, "QMenu");
}
