#pragma once

// Stands in for the desktop's browser while it lives: every http address the program asks to open
// is recorded instead.

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

class UrlRecorder : public QObject {
    Q_OBJECT

public:
    explicit UrlRecorder(QList<QUrl> &opened) : m_opened(opened) {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }

public slots:
    void open(const QUrl &url) { m_opened << url; }

private:
    QList<QUrl> &m_opened;
};
