// What the core reports through its hooks, as the program says it once they are installed.
#include "data/ini.h"
#include "forms/corenotices.h"
#include "support/scripteddialogs.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TstCoreNotices : public QObject {
    Q_OBJECT

private slots:
    void init() { InstallCoreNotices(); }
    void cleanup() { SetUnwritableSettingsReporter(nullptr); }

    // A settings file that cannot be written: one information box naming it, at the first
    // failed write; the later writes to it say nothing.
    void unwritableSettingsFile() {
        QTemporaryDir dir;
        const QString nowhere = dir.filePath("no/such/folder/UserDefault.ini");
        ScopedScriptedDialogs dialogs;
        QVERIFY(!WriteIni("UserName", "x", nowhere));
        QCOMPARE(dialogs->messages(),
                 QStringList{QStringLiteral("无法保存设置文件“%1”(该文件或其所在文件夹不可写)。\r\n"
                                            "程序继续运行,但下次启动时不会记住用户名和数据库位置。")
                                 .arg(QDir::toNativeSeparators(nowhere))});
        QCOMPARE(dialogs->shown.front().style, 64);
        QCOMPARE(dialogs->shown.front().title, MsgTitle);
        QVERIFY(!WriteIni("UserName", "y", nowhere));
        QCOMPARE(dialogs->messages().size(), 1);
    }
};

QTEST_MAIN(TstCoreNotices)
#include "tst_corenotices.moc"
