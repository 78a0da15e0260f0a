#pragma once

// The windows expect the program's own application object: it shows failures and owns the
// windows' fonts and translations.

#include "TApplication.h"

#include <QTest>

// Shows a window and makes it the active one, as a user's click on it would.
inline bool showActive(QWidget *window) {
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

#define CHARCOUNT_TEST_MAIN(TestObject)                                                            \
    int main(int argc, char *argv[]) {                                                             \
        TApplication application(argc, argv);                                                      \
        application.Initialize();                                                                  \
        application.setTitle(QStringLiteral("Количество символов"));                               \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
