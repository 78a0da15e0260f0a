#pragma once

// Each test function gets a fresh counter window, shown, active, with the text box focused; what a
// test leaves open (a menu, a tip, the clipboard) goes with the window.

#include "TestMain.h"
#include "Unit1.h"

#include <QApplication>
#include <QClipboard>
#include <QToolTip>

#include <memory>

class CounterTest : public QObject {
    Q_OBJECT

protected slots:
    void init() {
        form = std::make_unique<TForm1>();
        QVERIFY(showActive(form.get()));
        form->Memo1->setFocus();
    }
    void cleanup() {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        QToolTip::hideText();
        QApplication::clipboard()->clear();
        form.reset();
    }

protected:
    // Ctrl+V of the text, through the clipboard.
    void paste(const QString &text) {
        QApplication::clipboard()->setText(text);
        QTest::keyClick(form->Memo1, Qt::Key_V, Qt::ControlModifier);
    }
    QString count() const { return form->Label2->text(); }

    std::unique_ptr<TForm1> form;
};
