// How the windows look to a screen reader: windows, not filler; a named text box whose
// description tells the count once the user pauses; the count label a label; the link a link.

#include "TestMain.h"
#include "Unit1.h"
#include "Unit2.h"
#include "UrlRecorder.h"

#include <QAccessible>
#include <QAccessibleActionInterface>

#include <memory>

namespace {

QAccessibleInterface *accessible(QObject *object) {
    return QAccessible::queryAccessibleInterface(object);
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowsAreWindows();
    void textBoxIsNamedAndCountLabelIsALabel();
    void countIsToldOnceTheUserPauses_data();
    void countIsToldOnceTheUserPauses();
    void linkIsALinkThatCanBePressed();

private:
    std::unique_ptr<TForm1> main;
    std::unique_ptr<TForm2> about;
};

void AccessibilityTest::init() {
    main = std::make_unique<TForm1>();
    about = std::make_unique<TForm2>();
    Form1 = main.get();
    Form2 = about.get();
    QVERIFY(showActive(main.get()));
    main->Memo1->setFocus();
}

void AccessibilityTest::cleanup() {
    Form1 = nullptr;
    Form2 = nullptr;
    about.reset();
    main.reset();
}

void AccessibilityTest::windowsAreWindows() {
    main->N2->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(about.get()));
    for (QWidget *window :
         {static_cast<QWidget *>(main.get()), static_cast<QWidget *>(about.get())}) {
        QAccessibleInterface *iface = accessible(window);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Window);
        QCOMPARE(iface->text(QAccessible::Name), window->windowTitle());
    }
}

void AccessibilityTest::textBoxIsNamedAndCountLabelIsALabel() {
    QCOMPARE(accessible(main->Memo1)->text(QAccessible::Name),
             QStringLiteral("Сколько символов в тексте?"));
    // The joke caption is no name for the box.
    main->N3->trigger();
    QCOMPARE(accessible(main->Memo1)->text(QAccessible::Name),
             QStringLiteral("Сколько символов в тексте?"));
    QCOMPARE(accessible(main->Label2)->role(), QAccessible::StaticText);
}

void AccessibilityTest::countIsToldOnceTheUserPauses_data() {
    QTest::addColumn<bool>("secret");
    QTest::addColumn<QString>("told");
    QTest::newRow("usual caption") << false << QStringLiteral("Количество символов в тексте: 3");
    QTest::newRow("secret caption") << true << QStringLiteral("Население марса составляет: 3");
}

void AccessibilityTest::countIsToldOnceTheUserPauses() {
    QFETCH(bool, secret);
    QFETCH(QString, told);
    if (secret)
        main->N3->trigger();
    const auto description = [this] {
        return accessible(main->Memo1)->text(QAccessible::Description);
    };
    const QString before = description();
    // Not a key at a time: while the user goes on typing, nothing is told.
    for (const QChar letter : QStringLiteral("abc")) {
        QTest::keyClick(main->Memo1, letter.toLatin1());
        QTest::qWait(200);
        QCOMPARE(description(), before);
    }
    QTRY_COMPARE_WITH_TIMEOUT(description(), told, 2000);
    QCOMPARE(main->Memo1->accessibleDescription(), told);
}

void AccessibilityTest::linkIsALinkThatCanBePressed() {
    QAccessibleInterface *link = accessible(about->Label5);
    QCOMPARE(link->role(), QAccessible::Link);
    QCOMPARE(link->text(QAccessible::Name), TForm2::SiteAddress);
    QVERIFY(link->state().focusable);
    QAccessibleActionInterface *actions = link->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));

    QList<QUrl> opened;
    UrlRecorder recorder(opened);
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(opened, QList<QUrl>({QUrl(TForm2::SiteAddress)}));
}

CHARCOUNT_TEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
