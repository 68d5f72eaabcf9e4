#pragma once

// Catches what the desktop would be asked to open (files handed to the desktop's
// program), for as long as the object lives. A test that uses it includes
// "support/moc_openedurls.cpp".

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

class OpenedUrls : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

public slots:
    void open(const QUrl& url) { urls << url; }
};
