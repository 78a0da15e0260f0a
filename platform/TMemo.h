#pragma once

// A multi-line text box whose text reads with CR LF between lines, that can refuse the Enter key
// (WantReturns), pastes plain text only, and keeps its distance to its anchored edges.

#include "TAnchors.h"

#include <QPlainTextEdit>

#include <memory>

class TMemo : public QPlainTextEdit {
    Q_OBJECT
    Q_PROPERTY(bool WantReturns READ WantReturns WRITE setWantReturns)
    Q_PROPERTY(TAnchorKind::TAnchors Anchors READ Anchors WRITE setAnchors)

public:
    explicit TMemo(QWidget *parent = nullptr);
    ~TMemo() override;

    // The whole text, every line break as CR LF, nothing added at the end.
    QString Text() const;

    // Characters (Unicode code points) in Text() and the CR LF pairs among them, kept up to date
    // with every change at the cost of the paragraphs it touches, so huge texts cost nothing
    // to count.
    qsizetype TextLength() const;
    qsizetype LineBreakCount() const;

    bool WantReturns() const { return m_wantReturns; }
    void setWantReturns(bool want) { m_wantReturns = want; }

    TAnchors Anchors() const { return m_anchors; }
    void setAnchors(TAnchors anchors) { m_anchors = anchors; }

    // Defined where it is kept up to date.
    struct Tally;

    // Scrolls by whole characters and lines; negative values scroll towards the start.
    void LineScroll(int characters, int lines);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void tallyChange(int position, int removed, int added);
    bool roomToInsert(const QString &text) const;

    std::shared_ptr<Tally> m_tally;
    bool m_wantReturns = true;
    TAnchors m_anchors = TAnchorKind::akLeft | TAnchorKind::akTop;
};
