/*
 * Draws a label that acts as a link, takes key presses for it and describes it to screen readers.
 * A key press and the accessible press action end in the same Click signal, so one handler serves
 * both. The first label built installs the factory through which Qt gets the accessible interface
 * for this class.
 */
#include "TLinkLabel.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace {

class AccessibleLink : public QAccessibleWidget {
public:
    explicit AccessibleLink(TLinkLabel *label) : QAccessibleWidget(label, QAccessible::Link) {}

    // Screen readers say a link by its name alone, so the label that stands before it (its
    // buddy's) comes first in the name: "Сайт: http://…".
    QString text(QAccessible::Text kind) const override {
        // A name set explicitly wins; only an empty one is put together here.
        if (kind != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(kind);
        QStringList parts;
        // Trimming turns "Сайт: " into "Сайт:", so the join leaves exactly one space before the
        // caption.
        for (const auto &[label, relation] : relations(QAccessible::Label))
            if (label)
                parts << label->text(QAccessible::Name).trimmed();
        parts << link()->Caption();
        return parts.join(QLatin1Char(' '));
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.linked = true;
        return state;
    }

    QStringList actionNames() const override {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override {
        if (action == pressAction())
            emit link()->Click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    TLinkLabel *link() const { return static_cast<TLinkLabel *>(widget()); }
};

// The class name is what makes the cast below valid; null lets Qt go on to its other factories.
QAccessibleInterface *accessibleLink(const QString &className, QObject *object) {
    if (className == QLatin1String("TLinkLabel") && object)
        return new AccessibleLink(static_cast<TLinkLabel *>(object));
    return nullptr;
}

} // namespace

TLinkLabel::TLinkLabel(QWidget *parent) : TLabel(parent) {
    // A static local is initialised once, so the factory is not installed again for each further
    // label.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleLink);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFocusPolicy(Qt::StrongFocus);
    // The theme's own link colour stays readable on light and dark backgrounds alike.
    setForegroundRole(QPalette::Link);
}

void TLinkLabel::keyPressEvent(QKeyEvent *event) {
    const bool activates = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                           event->key() == Qt::Key_Space;
    // Keypad Enter carries KeypadModifier, so that one is masked out; Ctrl+Enter still goes to the
    // base class.
    if (activates && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // A held key must not open the page again and again.
        if (!event->isAutoRepeat())
            emit Click();
        // Repeats are accepted too, or they would travel on to the parent widget.
        event->accept();
        return;
    }
    TLabel::keyPressEvent(event);
}

void TLinkLabel::paintEvent(QPaintEvent *event) {
    // The base class paints first, so that the focus frame lies on top of the caption.
    TLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = palette().color(backgroundRole());
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}
