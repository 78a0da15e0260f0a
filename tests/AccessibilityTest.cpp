// How the windows look to a screen reader: the main one as Qt has any window, About a dialog; a
// named text box labelled by the count; the count label a label; the link a link named with its
// label. That the count is told once the user pauses is heard end to end, where a screen reader
// listens.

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

    void windowRolesAndAboutFocus();
    void textBoxIsNamedAndCountLabelIsALabel();
    void countLabelsTheTextBox_data();
    void countLabelsTheTextBox();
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

void AccessibilityTest::windowRolesAndAboutFocus() {
    main->N2->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(about.get()));
    // The About window is a secondary one: a dialog, described by its title and author lines.
    const std::pair<QWidget *, QAccessible::Role> windows[] = {{main.get(), QAccessible::Client},
                                                               {about.get(), QAccessible::Dialog}};
    for (const auto &[window, role] : windows) {
        QAccessibleInterface *iface = accessible(window);
        QVERIFY(iface);
        QCOMPARE(iface->role(), role);
        QCOMPARE(iface->text(QAccessible::Name), window->windowTitle());
    }
    QCOMPARE(accessible(about.get())->text(QAccessible::Description),
             QStringLiteral("Программа для подсчёта символов в тексте. Автор: Брамцель"));
    // It opens on its help text, where Enter does nothing, not on its link.
    QTRY_VERIFY(about->Memo1->hasFocus());
}

void AccessibilityTest::textBoxIsNamedAndCountLabelIsALabel() {
    QAccessibleInterface *box = accessible(main->Memo1);
    QCOMPARE(box->text(QAccessible::Name), QStringLiteral("Текст"));
    QCOMPARE(box->text(QAccessible::Description), main->Memo1->toolTip());
    QCOMPARE(accessible(main->Label2)->role(), QAccessible::StaticText);
}

void AccessibilityTest::countLabelsTheTextBox_data() {
    QTest::addColumn<bool>("secret");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("typed");
    // Without the caption's colon, which a screen reader reads out as a word.
    QTest::newRow("usual caption") << false << QStringLiteral("Количество символов в тексте 0")
                                   << QStringLiteral("Количество символов в тексте 3");
    QTest::newRow("secret caption") << true << QStringLiteral("Население марса составляет 0")
                                    << QStringLiteral("Население марса составляет 3");
}

void AccessibilityTest::countLabelsTheTextBox() {
    QFETCH(bool, secret);
    QFETCH(QString, start);
    QFETCH(QString, typed);
    if (secret)
        main->N3->trigger();
    QAccessibleInterface *box = accessible(main->Memo1);
    const auto labels = box->relations(QAccessible::Label);
    QCOMPARE(labels.size(), 1);
    QAccessibleInterface *label = labels.first().first;
    QCOMPARE(label->object(), main->Label1);
    QCOMPARE(label->text(QAccessible::Name), start);
    QTest::keyClicks(main->Memo1, QStringLiteral("abc"));
    QCOMPARE(label->text(QAccessible::Name), typed);
    // What the screen shows stays as it was.
    QCOMPARE(main->Label1->text(), secret ? QStringLiteral("Население марса составляет:")
                                          : QStringLiteral("Количество символов в тексте:"));
    // The box keeps its hint; the count reaches screen readers as an announcement.
    QCOMPARE(box->text(QAccessible::Description), main->Memo1->toolTip());
}

void AccessibilityTest::linkIsALinkThatCanBePressed() {
    QAccessibleInterface *link = accessible(about->Label5);
    QCOMPARE(link->role(), QAccessible::Link);
    // Named with the label before it, which is all a screen reader says of a link.
    QCOMPARE(link->text(QAccessible::Name), QStringLiteral("Сайт: ") + TForm2::SiteAddress);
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
