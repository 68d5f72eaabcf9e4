// The dialog service answers only once one is installed: asked before (or after it was
// removed), the program stops with a message instead of taking an answer nobody gave.
// Each case runs in a child process of this program, as stopping is what is tested.

#include "platform/dberror.h"
#include "platform/errorguard.h"
#include "support/scripteddialogs.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>
#include <cstdio>

namespace {

const char* const ChildVariable = "ORLEVAN_DIALOG_SERVICE_CHILD";

// In the child: installs (or not) a service as `how` says, then asks as `what` says and
// prints what came back. Reaching the print means the call returned an answer.
int runChild(const QByteArray& how, const QByteArray& what) {
    if (how == "installed" || how == "removed")
        SetDialogs(std::make_unique<ScriptedDialogs>());
    if (how == "removed")
        SetDialogs(nullptr);

    QString answer;
    if (what == "message") {
        answer = QString::number(ShowMsg(QStringLiteral("删除这条记录吗?"), 36));
    } else if (what == "input") {
        const std::optional<QString> typed =
            Dialogs().inputBox(QStringLiteral("请输入面料编号"), AppTitle, QString());
        answer = typed ? *typed : QStringLiteral("(cancelled)");
    } else if (what == "guarded") {
        // An error reported by the guard goes through the service too.
        const bool ran = Guarded([] { throw DbError(QStringLiteral("数据库已锁定")); });
        answer = ran ? QStringLiteral("ran") : QStringLiteral("stopped");
    }
    std::printf("answered %s\n", answer.toUtf8().constData());
    std::fflush(stdout);
    return 0;
}

} // namespace

class TstDialogService : public QObject {
    Q_OBJECT
private slots:
    void askedWithoutService_data() {
        QTest::addColumn<QByteArray>("how");
        QTest::addColumn<QByteArray>("what");
        QTest::addColumn<bool>("stops");
        QTest::addColumn<QByteArray>("answer"); // when it does not stop
        for (const char* what : {"message", "input", "guarded"}) {
            QTest::addRow("never installed, %s", what)
                << QByteArray("never") << QByteArray(what) << true << QByteArray();
            QTest::addRow("removed again, %s", what)
                << QByteArray("removed") << QByteArray(what) << true << QByteArray();
        }
        // The same calls with a service in place answer: the child itself works.
        QTest::newRow("installed, message") << QByteArray("installed") << QByteArray("message")
                                            << false << QByteArray("answered 6");
        QTest::newRow("installed, input") << QByteArray("installed") << QByteArray("input") << false
                                          << QByteArray("answered (cancelled)");
        QTest::newRow("installed, guarded") << QByteArray("installed") << QByteArray("guarded")
                                            << false << QByteArray("answered stopped");
    }

    void askedWithoutService() {
        QFETCH(QByteArray, how);
        QFETCH(QByteArray, what);
        QFETCH(bool, stops);
        QFETCH(QByteArray, answer);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ChildVariable), QString::fromLatin1(how + ':' + what));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray out = child.readAllStandardOutput();
        const QByteArray err = child.readAllStandardError();

        if (stops) {
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            QVERIFY2(!out.contains("answered"), out.constData());
            QVERIFY2(err.contains("dialog service"), err.constData());
        } else {
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
            QCOMPARE(out.trimmed(), answer);
        }
    }
};

int main(int argc, char** argv) {
    const QByteArray child = qgetenv(ChildVariable);
    QCoreApplication app(argc, argv);
    if (!child.isEmpty()) {
        const qsizetype colon = child.indexOf(':');
        return runChild(child.left(colon), child.mid(colon + 1));
    }
    TstDialogService test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialogservice.moc"
