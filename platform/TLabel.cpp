#include "TLabel.h"

#include <QCoreApplication>
#include <QFont>
#include <QMouseEvent>

TLabel::TLabel(QWidget *parent) : QLabel(parent) {
    // Captions are plain text: a caption that looks like HTML is still shown as typed.
    setTextFormat(Qt::PlainText);
    // Captions stand at whole pixels, as the bitmap window font they stand in for does. A count
    // that changes on every key then draws each digit from one image of it, instead of rendering
    // it again for every fraction of a pixel it lands on. Only the hinting is set here: the
    // family and size still come from the window.
    QFont wholePixels;
    wholePixels.setHintingPreference(QFont::PreferFullHinting);
    setFont(wholePixels);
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
