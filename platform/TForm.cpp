#include "TForm.h"

#include "TAnchors.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QIcon>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>

namespace {

// A main form is what Qt makes of any top-level widget, so that a screen reader, coming back
// from a menu (which Qt places beside the window, not in it), does not say the window's title
// again as if the user had changed windows. A tool window is a secondary one, a dialog to screen
// readers: it is announced with its title and the description that says what it is about.
class AccessibleForm : public QAccessibleWidget {
public:
    explicit AccessibleForm(TForm *form) : QAccessibleWidget(form, QAccessible::Client) {}

    // Asked each time: the border style may be set after the interface is made.
    QAccessible::Role role() const override {
        return static_cast<const TForm *>(widget())->BorderStyle() == TForm::bsSizeToolWin
                   ? QAccessible::Dialog
                   : QAccessible::Client;
    }
};

QAccessibleInterface *accessibleForm(const QString &className, QObject *object) {
    if (className == QLatin1String("TForm") && object && object->isWidgetType())
        return new AccessibleForm(static_cast<TForm *>(object));
    return nullptr;
}

} // namespace

TForm::TForm(QWidget *parent)
    : QWidget(parent), m_horizontal(new QScrollBar(Qt::Horizontal, this)),
      m_vertical(new QScrollBar(Qt::Vertical, this)) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleForm);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    for (QScrollBar *bar : {m_horizontal, m_vertical}) {
        bar->hide();
        bar->setFocusPolicy(Qt::NoFocus);
        connect(bar, &QScrollBar::valueChanged, this, &TForm::arrangeControls);
    }
}

TForm::~TForm() = default;

void TForm::setBorderStyle(TBorderStyle style) {
    m_borderStyle = style;
    // Left out, the hints default to the full set, minimise and maximise buttons included.
    if (style == bsSizeToolWin)
        setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint);
    else
        setWindowFlags(Qt::Window);
}

void TForm::setIcon(const QStringList &files) {
    m_iconFiles = files;
    QIcon icon;
    for (const QString &file : files)
        icon.addFile(file);
    setWindowIcon(icon);
}

void TForm::setClientWidth(int width) {
    m_designedClient.setWidth(width);
    resize(width, height());
}

void TForm::setClientHeight(int height) {
    m_designedClient.setHeight(height);
    resize(width(), height);
}

bool TForm::event(QEvent *event) {
    // A label that resized itself to a new caption may change how far the controls reach.
    if (event->type() == QEvent::LayoutRequest && m_controlsCaptured)
        arrangeControls();
    if (m_awaitingFrame && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                            event->type() == QEvent::WindowActivate))
        centreOnceFrameIsKnown();
    return QWidget::event(event);
}

void TForm::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    arrangeControls();
}

void TForm::showEvent(QShowEvent *event) {
    if (!m_shownBefore) {
        m_shownBefore = true;
        if (m_position == poScreenCenter) {
            centreOnScreen();
            m_awaitingFrame = true;
        }
    }
    arrangeControls();
    QWidget::showEvent(event);
}

void TForm::hideEvent(QHideEvent *event) {
    m_awaitingFrame = false;
    QWidget::hideEvent(event);
}

void TForm::closeEvent(QCloseEvent *event) {
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit Closed();
}

void TForm::centreOnScreen() {
    const QScreen *target = screen();
    if (!target)
        return;
    const QMargins margins = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    QRect frame = geometry().marginsAdded(margins);
    frame.moveCenter(target->availableGeometry().center());
    // The client area's place, not move(): that one takes the frame from the widget's own
    // record, which may not have heard of the frame yet.
    setGeometry(frame.marginsRemoved(margins));
}

void TForm::centreOnceFrameIsKnown() {
    // A window manager tells the frame's size only after the window is shown, so until then the
    // client area stands for the frame; where nobody ever tells, that centring stays.
    if (!windowHandle() || windowHandle()->frameMargins().isNull())
        return;
    m_awaitingFrame = false;
    centreOnScreen();
}

void TForm::captureControls() {
    // Until the first arrangement every control still stands where the description put it.
    m_controlsCaptured = true;
    if (m_designedClient.width() <= 0)
        m_designedClient.setWidth(width());
    if (m_designedClient.height() <= 0)
        m_designedClient.setHeight(height());
    const auto children = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        const QVariant anchors = child->property("Anchors");
        if (child->isWindow() || !anchors.isValid())
            continue;
        m_controls.append({child, child->geometry(), anchors.value<TAnchors>()});
    }
}

QSize TForm::extent() const {
    // Only controls held by the left (top) edge alone need the room to their right (bottom).
    QSize reach(0, 0);
    for (const Control &control : m_controls) {
        const QWidget *widget = control.widget;
        if ((control.anchors & (TAnchorKind::akLeft | TAnchorKind::akRight)) == TAnchorKind::akLeft)
            reach.setWidth(std::max(reach.width(), control.designed.x() + widget->width()));
        if ((control.anchors & (TAnchorKind::akTop | TAnchorKind::akBottom)) == TAnchorKind::akTop)
            reach.setHeight(std::max(reach.height(), control.designed.y() + widget->height()));
    }
    return reach;
}

void TForm::arrangeControls() {
    if (m_arranging)
        return;
    const QScopedValueRollback guard(m_arranging, true);
    if (!m_controlsCaptured)
        captureControls();

    const QSize reach = extent();
    const int barHeight = m_horizontal->sizeHint().height();
    const int barWidth = m_vertical->sizeHint().width();
    bool needHorizontal = false;
    bool needVertical = false;
    // Each bar takes room from the other direction, so a second look settles both.
    for (int pass = 0; pass < 2; ++pass) {
        needHorizontal = width() - (needVertical ? barWidth : 0) < reach.width();
        needVertical = height() - (needHorizontal ? barHeight : 0) < reach.height();
    }
    const int clientWidth = std::max(0, width() - (needVertical ? barWidth : 0));
    const int clientHeight = std::max(0, height() - (needHorizontal ? barHeight : 0));

    m_horizontal->setRange(0, needHorizontal ? reach.width() - clientWidth : 0);
    m_horizontal->setPageStep(std::max(1, clientWidth));
    m_horizontal->setGeometry(0, clientHeight, clientWidth, barHeight);
    m_horizontal->setVisible(needHorizontal);
    m_vertical->setRange(0, needVertical ? reach.height() - clientHeight : 0);
    m_vertical->setPageStep(std::max(1, clientHeight));
    m_vertical->setGeometry(clientWidth, 0, barWidth, clientHeight);
    m_vertical->setVisible(needVertical);

    // Anchors measure from the edges of the scrollable area, which is never smaller than the
    // room the controls need.
    const int growX = std::max(clientWidth, reach.width()) - m_designedClient.width();
    const int growY = std::max(clientHeight, reach.height()) - m_designedClient.height();
    const QPoint scrolled(m_horizontal->value(), m_vertical->value());
    for (const Control &control : m_controls) {
        QRect place(control.designed.topLeft(), control.widget->size());
        const bool left = control.anchors & TAnchorKind::akLeft;
        const bool right = control.anchors & TAnchorKind::akRight;
        const bool top = control.anchors & TAnchorKind::akTop;
        const bool bottom = control.anchors & TAnchorKind::akBottom;
        if (left && right)
            place.setWidth(std::max(0, control.designed.width() + growX));
        else if (right)
            place.moveLeft(control.designed.x() + growX);
        if (top && bottom)
            place.setHeight(std::max(0, control.designed.height() + growY));
        else if (bottom)
            place.moveTop(control.designed.y() + growY);
        control.widget->setGeometry(place.translated(-scrolled));
    }
    m_horizontal->raise();
    m_vertical->raise();
}
