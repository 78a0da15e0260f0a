// Whatever the desktop's language, the text box's own edit menu in the window the start-up made
// speaks Russian, as the rest of the window does; run with the C locale.

#include "TestMain.h"
#include "Unit1.h"

#include <QMenu>

class LocaleTest : public QObject {
    Q_OBJECT

private slots:
    void editMenuIsRussian();
};

void LocaleTest::editMenuIsRussian() {
    QCOMPARE(QLocale().language(), QLocale::C);
    TForm1 &form = *Form1;
    QVERIFY(showActive(&form));
    const QPoint inBox = form.Memo1->viewport()->mapTo(&form, QPoint(10, 10));
    QTest::mouseClick(form.windowHandle(), Qt::RightButton, {}, inBox);
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr);
    QStringList captions;
    for (const QAction *action : menu->actions())
        if (!action->isSeparator())
            captions << action->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
    menu->close();
    QCOMPARE(captions, QStringList({"Отменить действие", "Повторить действие", "Вырезать",
                                    "Копировать", "Вставить", "Удалить", "Выделить всё"}));
}

CHARCOUNT_TEST_MAIN(LocaleTest)
#include "LocaleTest.moc"
