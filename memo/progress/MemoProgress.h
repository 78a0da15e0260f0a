#pragma once

// The strip along the text box's bottom edge while a long read goes on: how far it is, and a
// button that gives it up as Escape does. What the reading takes is the box's to tell; the strip
// only shows it.

#include <QWidget>

#include <memory>

namespace Ui {
class MemoProgress;
}

class MemoProgress : public QWidget {
    Q_OBJECT

public:
    explicit MemoProgress(QWidget *parent);
    ~MemoProgress() override;

    // Work of a known size: the share done, from 0 to 1.
    void showShare(double share);
    // Work whose size no one tells beforehand: the bytes so far.
    void showAmount(qint64 bytes);

signals:
    void cancelled();

private:
    std::unique_ptr<Ui::MemoProgress> m_ui;
};
