#include "MemoScreenReader.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>
#include <QWidget>

void tellScreenReaders(QWidget *focused, const QString &message) {
    if (!QAccessible::isActive())
        return;
    // Qt's AT-SPI bridge talks on the connection it names "a11y" and gives each object the path
    // below; an event from elsewhere would be about an object no screen reader knows.
    const QDBusConnection bus(QStringLiteral("a11y"));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focused);
    if (!bus.isConnected() || !accessible)
        return;
    const QString path =
        QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(accessible));
    QDBusMessage event = QDBusMessage::createSignal(
        path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("PropertyChange"));
    event << QStringLiteral("accessible-description") << 0 << 0
          << QVariant::fromValue(QDBusVariant(message)) << QVariantMap();
    bus.send(event);
}
