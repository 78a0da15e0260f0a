#include "MemoProgress.h"

#include "MemoMessages.h"
#include "ui_MemoProgress.h"

#include <QPushButton>

MemoProgress::MemoProgress(QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::MemoProgress>()) {
    m_ui->setupUi(this);
    m_ui->amount->hide();
    connect(m_ui->cancel, &QPushButton::clicked, this, &MemoProgress::cancelled);
}

MemoProgress::~MemoProgress() = default;

void MemoProgress::showShare(double share) {
    m_ui->amount->hide();
    m_ui->bar->setRange(0, 1000);
    m_ui->bar->setValue(int(share * 1000));
}

void MemoProgress::showAmount(qint64 bytes) {
    m_ui->amount->setText(MemoMessages::amountRead(bytes));
    m_ui->amount->show();
    // No end to measure against: the bar only shows that the work goes on.
    m_ui->bar->setRange(0, 0);
}
