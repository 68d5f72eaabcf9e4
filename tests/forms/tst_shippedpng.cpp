// The login window's picture comes without loading any image plugin: reading a PNG of the
// program's own resources by Qt's usual route probes every installed image plugin, loading
// each into the process before the first window shows.

#include "forms/formhelpers.h"
#include "support/mappedfiles.h"

#include <QApplication>
#include <QFile>
#include <QPixmap>
#include <QtTest>

class TestShippedPng : public QObject {
    Q_OBJECT

private slots:
    void loadsNoImagePlugin();
};

namespace {

// The image plugins mapped into this process now.
QStringList LoadedImagePlugins() {
    QStringList found;
    for (const QString& path : MappedFiles())
        if (path.contains(QLatin1String("/imageformats/")))
            found << path;
    return found;
}

} // namespace

void TestShippedPng::loadsNoImagePlugin() {
    QVERIFY2(LoadedImagePlugins().isEmpty(), qPrintable(LoadedImagePlugins().join(u' ')));
    const QPixmap key = ShippedPng(QStringLiteral(":/images/key.png"));
    QCOMPARE(key.size(), QSize(80, 94));
    QVERIFY2(LoadedImagePlugins().isEmpty(), qPrintable(LoadedImagePlugins().join(u' ')));
    // The usual route loads them: what the check above would have seen.
    const QPixmap usual(QStringLiteral(":/images/key.png"));
    QCOMPARE(usual.toImage(), key.toImage());
    QVERIFY(!LoadedImagePlugins().isEmpty());
}

QTEST_MAIN(TestShippedPng)
#include "tst_shippedpng.moc"
