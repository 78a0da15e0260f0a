#pragma once

// The text box's frame painted once more, over the box's own children. At a fractional scale
// (150 %) the viewport and the scroll bar are rounded out by a device pixel and cover the frame's
// right and bottom lines, which Qt's own boxes then lose as well.

#include <QWidget>

class QFrame;

class MemoFrame : public QWidget {
public:
    explicit MemoFrame(QFrame *box);

    // Screen readers are not told of it: it only paints.
    static bool isFrame(const QObject *object);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QFrame *m_box;
};
