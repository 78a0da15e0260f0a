/*
 * Redraws a box's frame on a child widget lying above the box's other children. As the box's event
 * filter it follows the box's size and raises itself again when children or layout change. Each
 * paint asks the box for its current frame shape, shadow and line widths, so no copy of them can
 * go stale.
 */
#include "MemoFrame.h"

#include <QEvent>
#include <QFrame>
#include <QPainter>
#include <QStyleOptionFrame>

namespace {
const char kName[] = "memo_frame";
}

MemoFrame::MemoFrame(QFrame *box) : QWidget(box), m_box(box) {
    setObjectName(QLatin1String(kName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(box->rect());
    box->installEventFilter(this);
    raise();
}

// The class has no Q_OBJECT, so qobject_cast cannot tell it apart; the object name does, and null
// gives false.
bool MemoFrame::isFrame(const QObject *object) {
    return object && object->objectName() == QLatin1String(kName) && object->isWidgetType();
}

bool MemoFrame::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_box)
        return false;
    if (event->type() == QEvent::Resize)
        setGeometry(m_box->rect());
    // The box raises its scroll bar as it lays out its children, after this filter has run.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
        event->type() == QEvent::LayoutRequest || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::ChildAdded)
        QMetaObject::invokeMethod(this, &QWidget::raise, Qt::QueuedConnection);
    // The box still handles the event itself, as the filter only watches.
    return false;
}

void MemoFrame::paintEvent(QPaintEvent *) {
    QStyleOptionFrame option;
    option.initFrom(m_box);
    option.rect = m_box->frameRect();
    option.frameShape = m_box->frameShape();
    if (m_box->frameShadow() == QFrame::Sunken)
        option.state |= QStyle::State_Sunken;
    else if (m_box->frameShadow() == QFrame::Raised)
        option.state |= QStyle::State_Raised;
    option.lineWidth = m_box->lineWidth();
    option.midLineWidth = m_box->midLineWidth();
    QPainter painter(this);
    style()->drawControl(QStyle::CE_ShapedFrame, &option, &painter, m_box);
}
