// Each window shows our icon, in each size we drew, pixel for pixel: an icon whose file was not
// found still counts as an icon to Qt, but has no sizes and paints nothing.

#include "TestMain.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QIcon>
#include <QImage>

#include <functional>

using WindowFactory = std::function<std::unique_ptr<TForm>()>;
Q_DECLARE_METATYPE(WindowFactory)

class IconTest : public QObject {
    Q_OBJECT

private slots:
    void windowShowsOurIcon_data();
    void windowShowsOurIcon();
};

void IconTest::windowShowsOurIcon_data() {
    QTest::addColumn<WindowFactory>("window");
    QTest::addColumn<QString>("image");
    QTest::newRow("main window") << WindowFactory([] { return std::make_unique<TForm1>(); })
                                 << QStringLiteral("window");
    QTest::newRow("About window") << WindowFactory([] { return std::make_unique<TForm2>(); })
                                  << QStringLiteral("charcount");
}

void IconTest::windowShowsOurIcon() {
    QFETCH(WindowFactory, window);
    QFETCH(QString, image);
    const QIcon icon = window()->windowIcon();
    QCOMPARE(icon.availableSizes(), QList<QSize>({QSize(16, 16), QSize(32, 32)}));
    for (const int size : {16, 32}) {
        const QString file = QStringLiteral(CHARCOUNT_ICON_DIR "/%1-%2.png").arg(image).arg(size);
        // Qt keeps icons premultiplied, so the file is compared in that form.
        const QImage drawn = QImage(file).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY2(!drawn.isNull(), qPrintable(file));
        const QImage shown =
            icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(shown.size(), drawn.size());
        QVERIFY2(shown == drawn,
                 qPrintable(QStringLiteral("%1 differs from %2").arg(size).arg(file)));
    }
}

CHARCOUNT_TEST_MAIN(IconTest)
#include "IconTest.moc"
