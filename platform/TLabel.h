#pragma once

// A label that sizes itself to its caption, keeps its distance to its anchored edges and reports
// clicks.

#include "TAnchors.h"

#include <QLabel>

class TLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(TAnchorKind::TAnchors Anchors READ Anchors WRITE setAnchors)

public:
    explicit TLabel(QWidget *parent = nullptr);

    QString Caption() const { return text(); }
    void setCaption(const QString &caption);

    TAnchors Anchors() const { return m_anchors; }
    void setAnchors(TAnchors anchors) { m_anchors = anchors; }

signals:
    void Click();

protected:
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void fitToCaption();

    TAnchors m_anchors = TAnchorKind::akLeft | TAnchorKind::akTop;
    bool m_pressed = false;
    int m_fittedAdvance = -1;
};
