// The one Qt application object of a test process, made on first use.
#pragma once

#include <QCoreApplication>

inline QCoreApplication& testApp() {
    static int argc = 1;
    static char name[] = "parlora-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}
