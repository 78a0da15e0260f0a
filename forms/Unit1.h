#pragma once

// The counter window: the text box, the caption line with the live count, and the context menu
// with the line-break option, the secret option and the About command.

#include "TForm.h"
#include "TMenuItem.h"
#include "ui_Unit1.h"

#include <QPointer>
#include <QTimer>

class TForm1 : public TForm, private Ui::TForm1 {
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);

    using Ui::TForm1::Label1;
    using Ui::TForm1::Label2;
    using Ui::TForm1::Memo1;
    using Ui::TForm1::N1;
    using Ui::TForm1::N2;
    using Ui::TForm1::N3;
    using Ui::TForm1::PopupMenu1;

public slots:
    void Memo1Change();
    void Memo1SelectionChange();
    void N1Click();
    void N3Click();
    void N2Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The count as a screen reader says it.
    QString spokenCount() const;
    void updateSpokenCount();
    void announceCount();
    // The count's details on both labels of the count, and to screen readers on the number.
    void updateDetails();

    // Restarted by every change, so the count is told once the user pauses, not at each key.
    QTimer m_announcement;
    QString m_toldCount;
    QPointer<QWidget> m_tipLabel;
    QPoint m_tipAt;
};

extern TForm1 *Form1;
