#pragma once

// A top-level window whose controls keep the positions of their description: anchored controls
// follow the edges of the client area, scroll bars appear when the client area is smaller than
// what the controls need, the window can centre itself on the screen when first shown, and it
// shows an icon of one image per size. To a screen reader it is a window.

#include "TAnchors.h"

#include <QList>
#include <QRect>
#include <QStringList>
#include <QWidget>

class QScrollBar;

class TForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(TPosition Position READ Position WRITE setPosition)
    Q_PROPERTY(TBorderStyle BorderStyle READ BorderStyle WRITE setBorderStyle)
    Q_PROPERTY(int ClientWidth READ ClientWidth WRITE setClientWidth)
    Q_PROPERTY(int ClientHeight READ ClientHeight WRITE setClientHeight)
    Q_PROPERTY(QStringList Icon READ Icon WRITE setIcon)

public:
    enum TPosition { poDesigned, poScreenCenter };
    Q_ENUM(TPosition)
    enum TBorderStyle { bsSizeable, bsSizeToolWin };
    Q_ENUM(TBorderStyle)

    explicit TForm(QWidget *parent = nullptr);
    ~TForm() override;

    TPosition Position() const { return m_position; }
    void setPosition(TPosition position) { m_position = position; }

    TBorderStyle BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(TBorderStyle style);

    // The client size the controls' positions were laid out for.
    int ClientWidth() const { return m_designedClient.width(); }
    void setClientWidth(int width);
    int ClientHeight() const { return m_designedClient.height(); }
    void setClientHeight(int height);

    // The window's icon: one image file for each size, as a Windows icon file holds them.
    QStringList Icon() const { return m_iconFiles; }
    void setIcon(const QStringList &files);

    // Raised once, after the window's description has been loaded.
    void DoCreate() { emit Create(); }

signals:
    void Create();
    void Closed();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Control {
        QWidget *widget;
        QRect designed;
        TAnchors anchors;
    };

    void captureControls();
    void arrangeControls();
    QSize extent() const;
    void centreOnScreen();
    void centreOnceFrameIsKnown();

    QList<Control> m_controls;
    QSize m_designedClient;
    bool m_controlsCaptured = false;
    bool m_arranging = false;
    bool m_shownBefore = false;
    bool m_awaitingFrame = false;
    QStringList m_iconFiles;
    TPosition m_position = poDesigned;
    TBorderStyle m_borderStyle = bsSizeable;
    QScrollBar *m_horizontal;
    QScrollBar *m_vertical;
};
