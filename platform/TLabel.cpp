#include "TLabel.h"

#include "WholePixels.h"

#include <QCoreApplication>
#include <QMouseEvent>

TLabel::TLabel(QWidget *parent) : QLabel(parent) {
    // Captions are plain text: a caption that looks like HTML is still shown as typed.
    setTextFormat(Qt::PlainText);
    drawAtWholePixels(*this);
}

void TLabel::setCaption(const QString &caption) {
    setText(caption);
    fitToCaption();
}

void TLabel::fitToCaption() {
    // A full size hint lays the caption out again; its advance is much cheaper to measure, and a
    // new count seldom changes it.
    const int advance = fontMetrics().horizontalAdvance(text());
    if (advance == m_fittedAdvance)
        return;
    m_fittedAdvance = advance;
    const QSize fitted = sizeHint();
    if (fitted == size())
        return;
    resize(fitted);
    // The window's scroll range depends on how far the labels reach.
    if (parentWidget()) {
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(parentWidget(), &request);
    }
}

void TLabel::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_fittedAdvance = -1;
        fitToCaption();
    }
}

void TLabel::mousePressEvent(QMouseEvent *event) {
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TLabel::mouseReleaseEvent(QMouseEvent *event) {
    const bool clicked = m_pressed && event->button() == Qt::LeftButton &&
                         rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (clicked)
        emit Click();
}
