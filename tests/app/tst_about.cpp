// The about window and the system information button.

#include "app/frmabout.h"
#include "platform/sysinfo.h"
#include "platform/twips.h"
#include "support/scripteddialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Points PATH at one folder for the lifetime of the object.
class ScopedPath {
public:
    // Replaces PATH whole instead of adding to it, so programs installed on the machine cannot be
    // found while the object lives. The old value is read in the initialiser list, before the body
    // overwrites it.
    explicit ScopedPath(const QString& folder) : m_old(qgetenv("PATH")) {
        qputenv("PATH", QFile::encodeName(folder));
    }
    // Also runs when a failed QVERIFY returns early from a test, so the next test does not inherit
    // the temporary folder.
    ~ScopedPath() { qputenv("PATH", m_old); }
    // A copy would put the old PATH back a second time, possibly in the middle of another test.
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    QByteArray m_old;
};

void writeScript(const QString& path, const QString& marker) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // $0 is the path the script was started by, so the marker tells which of several installed
    // scripts ran. The absolute /bin/sh and the shell's built-in echo work even when PATH holds
    // nothing but the temporary folder.
    f.write(QStringLiteral("#!/bin/sh\necho \"$0\" > '%1'\n").arg(marker).toUtf8());
    f.close();
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}
} // namespace

class TestAbout : public QObject {
    Q_OBJECT

private slots:
    void textsAsLoaded() {
        FrmAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.objectName(), QStringLiteral("frmAbout"));
        QCOMPARE(about.windowTitle(), QStringLiteral("关于 Orlevan"));
        QCOMPARE(about.findChild<QLabel*>("lblTitle")->text(), QStringLiteral("Orlevan"));
        QCOMPARE(about.findChild<QLabel*>("lblVersion")->text(), QStringLiteral("版本 1.0.0"));
        QVERIFY(!about.findChild<QLabel*>("lblDescription")->text().isEmpty());
        QVERIFY(!about.findChild<QLabel*>("lblDisclaimer")->text().isEmpty());
        auto* ok = about.findChild<QPushButton*>("cmdOK");
        QCOMPARE(ok->text(), QStringLiteral("确定"));
        QVERIFY(ok->isDefault());
        QCOMPARE(about.findChild<QPushButton*>("cmdSysInfo")->text(),
                 QStringLiteral("系统信息(&S)..."));
        QCOMPARE(about.size(), twipsSize(5460, 3420));
        // Equal limits mean the user cannot resize the window.
        QCOMPARE(about.minimumSize(), about.maximumSize());
        QVERIFY(!about.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!about.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    }

    void keysClose_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }
    void keysClose() {
        QFETCH(int, key);
        FrmAbout about;
        about.show();
        about.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&about));
        // The key goes where real typing would land; without a focus widget the dialog itself gets
        // it.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                    : static_cast<QWidget*>(&about),
                        Qt::Key(key));
        QVERIFY(!about.isVisible());
    }

    void okButtonCloses() {
        FrmAbout about;
        about.show();
        QTest::mouseClick(about.findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
        QVERIFY(!about.isVisible());
        // Tells accepting the dialog apart from merely closing it, which would leave Rejected.
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    void noSystemInformationTool() {
        QTemporaryDir empty;
        // Declared after the folder and so destroyed before it: PATH is restored before the folder
        // is removed.
        ScopedPath path(empty.path());
        QVERIFY(FindSysInfoTool().isEmpty());
        ScopedScriptedDialogs dialogs;
        FrmAbout about;
        about.show();
        QTest::mouseClick(about.findChild<QPushButton*>("cmdSysInfo"), Qt::LeftButton);
        // Comparing the whole list also proves that just one message appeared.
        QCOMPARE(dialogs->messages(), QStringList{QStringLiteral("此时系统信息不可用")});
        QCOMPARE(dialogs->shown.front().style, 0); // OK, no icon
        QCOMPARE(dialogs->shown.front().title, AppTitle);
        QVERIFY(about.isVisible());
    }

    // Together the rows pin the order of preference: hardinfo before kinfocenter before lshw-gtk.
    // The second row installs lshw-gtk first and still expects kinfocenter, so the order of
    // installation must not matter.
    void toolOnPathIsStarted_data() {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("started");
        QTest::newRow("first choice") << QStringList{"hardinfo", "kinfocenter"} << "hardinfo";
        QTest::newRow("later choice") << QStringList{"lshw-gtk", "kinfocenter"} << "kinfocenter";
        QTest::newRow("last choice") << QStringList{"lshw-gtk"} << "lshw-gtk";
    }
    void toolOnPathIsStarted() {
        QFETCH(QStringList, installed);
        QFETCH(QString, started);
        QTemporaryDir bin;
        const QString marker = bin.filePath(QStringLiteral("marker"));
        for (const QString& name : installed)
            writeScript(bin.filePath(name), marker);
        ScopedPath path(bin.path());
        QCOMPARE(QFileInfo(FindSysInfoTool()).fileName(), started);

        ScopedScriptedDialogs dialogs;
        FrmAbout about;
        about.show();
        QTest::mouseClick(about.findChild<QPushButton*>("cmdSysInfo"), Qt::LeftButton);
        QVERIFY(dialogs->shown.empty());
        // The tool runs as its own process, so the marker is polled. The shell creates the file
        // before echo writes to it, hence the test on size and not on existence.
        QTRY_VERIFY(QFileInfo(marker).size() > 0);
        QFile f(marker);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // trimmed() drops the newline from echo, and fileName() cuts the folder, so ".../hardinfo"
        // compares as "hardinfo".
        QCOMPARE(QFileInfo(QString::fromUtf8(f.readAll().trimmed())).fileName(), started);
        QVERIFY(about.isVisible());
    }
};

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
