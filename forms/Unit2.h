#pragma once

// The About window: the program's title, its author, a link to the author's page and the help
// text. Closing it only hides it.

#include "TForm.h"
#include "ui_Unit2.h"

class TForm2 : public TForm, private Ui::TForm2 {
    Q_OBJECT

public:
    explicit TForm2(QWidget *parent = nullptr);

    using Ui::TForm2::Label1;
    using Ui::TForm2::Label2;
    using Ui::TForm2::Label3;
    using Ui::TForm2::Label4;
    using Ui::TForm2::Label5;
    using Ui::TForm2::Memo1;

    // The author's page: shown as the link's caption and the only address the link ever opens.
    static const QString SiteAddress;

public slots:
    void Label5Click();
    void FormCreate();
};

extern TForm2 *Form2;
