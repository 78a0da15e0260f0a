/*
 * Answers null for any object, leaving Qt to look elsewhere for an interface.
 */
#include "TMemoAccessible.h"

QAccessibleInterface *TMemoAccessibleFactory(const QString &, QObject *) {
    return nullptr;
}
