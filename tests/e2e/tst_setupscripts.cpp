// The setup scripts run by an ordinary user on a machine without sudo: they say what to
// do instead of stopping at "sudo: command not found".

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

class TestSetupScripts : public QObject {
    Q_OBJECT

private slots:
    void withoutSudoTheScriptSaysWhatToDo() {
        if (::geteuid() != 0 && !QStandardPaths::findExecutable(QStringLiteral("sudo")).isEmpty())
            QSKIP("needs root (to run as another user) or a machine without sudo");
        // A PATH of the tools the script uses, sudo left out.
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        QFile::setPermissions(bin.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther);
        for (const char* tool : {"bash", "id", "dpkg-query", "grep", "dirname", "env", "cat"}) {
            const QString found = QStandardPaths::findExecutable(QString::fromLatin1(tool));
            QVERIFY2(!found.isEmpty(), tool);
            QVERIFY(QFile::link(found, QDir(bin.path()).filePath(QString::fromLatin1(tool))));
        }
        // The script is read from a copy beside the tools: the checkout may lie in a folder
        // the other user cannot enter (root's home).
        const QString source =
            qEnvironmentVariable("ORLEVAN_SOURCE_DIR") + QStringLiteral("/tools/setup/common.sh");
        const QString common = QDir(bin.path()).filePath(QStringLiteral("common.sh"));
        QVERIFY(QFile::copy(source, common));
        QFile::setPermissions(common, QFileDevice::ReadOwner | QFileDevice::ReadOther);
        const QString script = QStringLiteral("source '%1'; orlevan_install_packages "
                                              "orlevan-no-such-package-installed")
                                   .arg(common);
        QProcess p;
        QStringList command{QStringLiteral("env"), QStringLiteral("PATH=") + bin.path(),
                            QStringLiteral("bash"), QStringLiteral("-c"), script};
        if (::geteuid() == 0)
            command =
                QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--")} +
                command;
        p.start(::geteuid() == 0 ? QStringLiteral("runuser") : command.takeFirst(), command);
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(p.exitCode() != 0, qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("command not found")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("orlevan-no-such-package-installed")),
                 qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("run this script as root")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("install sudo")), qPrintable(err));
        QVERIFY(!p.readAllStandardOutput().contains("Installing"));
    }
};

QTEST_GUILESS_MAIN(TestSetupScripts)
#include "tst_setupscripts.moc"
