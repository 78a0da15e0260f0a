#pragma once

// Every test program starts as the program itself does, through its start-up: the same
// application object, title, translations and windows (Form1, Form2). Then it runs its cases
// where the program would run its event loop.

#include "Startup.h"

#include <QTest>

// Shows a window and makes it the active one, as a user's click on it would.
inline bool showActive(QWidget *window) {
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

#define CHARCOUNT_TEST_MAIN(TestObject)                                                            \
    int main(int argc, char *argv[]) {                                                             \
        return runCharCount(argc, argv, [](TApplication &) {                                       \
            TestObject test;                                                                       \
            return QTest::qExec(&test, QCoreApplication::arguments());                             \
        });                                                                                        \
    }
