// A change and its history stand or fall together even when the process dies: kill -9
// of a program saving records, and of orlevan-admin classify, on a file and on a server.
// Afterwards every stored value is the newest value its history gives (or the value it
// had before, without history), and each entry's old value is the one before it.

#include "data/backend.h"
#include "data/currentdb.h"
#include "data/history.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "support/adminprocess.h"
#include "support/backends.h"
#include "support/execsql.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/types.h>
#include <vector>

namespace {

const QString Perf = QStringLiteral("tbl织物性能");
const QString SaverOption = QStringLiteral("--saver");

// The child: saves one record over and over through the recordset, as the windows do,
// until it is killed.
int RunSaver(const QString& location) {
    SetChangeUser(QStringLiteral("saver"));
    clsCurrentDb db(location);
    auto rs = db.OpenXMl(Perf);
    std::fputs("saving\n", stdout);
    std::fflush(stdout);
    for (qint64 i = 1;; ++i) {
        rs->setValue(QStringLiteral("F-1"), double(i) + 0.25);
        rs->setValue(QStringLiteral("类别"), QString::number(i % 7 + 1));
        rs->Update();
    }
}

// Every value of column in table, by row key, and every history entry of that column,
// oldest first.
struct State {
    QHash<qint64, QString> values; // the value's history text, "-" for null
    QHash<qint64, QList<HistoryEntry>> history;
};

QString Shown(const HistoryValue& v) {
    return v.isNull() ? QStringLiteral("-") : v.text;
}

State StateOf(const QString& location, const QString& column) {
    State s;
    clsCurrentDb db(location);
    auto rs = db.OpenXMl(Perf);
    const int at = rs->fieldIndex(column);
    for (int row = 0; row < rs->RecordCount(); ++row) {
        rs->setAbsolutePosition(row + 1);
        s.values.insert(rs->RowKey(), Shown(ToHistoryValue(rs->valueAt(row, at))));
    }
    HistoryFilter f;
    f.table = Perf;
    const QList<HistoryEntry> all = ReadHistory(db.database(), f);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->column == column && it->key)
            s.history[*it->key].append(*it);
    return s;
}

// The promise: the history of each value is an unbroken chain from the value it had
// before to the value it holds.
void CheckChains(const State& s, const QHash<qint64, QString>& before, const char* what) {
    for (auto it = s.values.begin(); it != s.values.end(); ++it) {
        const QList<HistoryEntry> chain = s.history.value(it.key());
        QString expected = before.value(it.key());
        for (const HistoryEntry& e : chain) {
            QVERIFY2(Shown(e.before) == expected,
                     qPrintable(QStringLiteral("%1: row %2: entry %3 starts from %4, the value "
                                               "was %5")
                                    .arg(what)
                                    .arg(it.key())
                                    .arg(e.id)
                                    .arg(Shown(e.before), expected)));
            expected = Shown(e.after);
        }
        QVERIFY2(it.value() == expected,
                 qPrintable(QStringLiteral("%1: row %2 holds %3, its history ends at %4")
                                .arg(what)
                                .arg(it.key())
                                .arg(it.value(), expected)));
    }
}

// Only a process still running: the id of one that ended is 0, which names the group.
void Kill(QProcess& p) {
    const qint64 pid = p.processId();
    if (p.state() == QProcess::Running && pid > 0)
        ::kill(pid_t(pid), SIGKILL);
    p.waitForFinished(30000);
}

} // namespace

class TestCrashSafety : public QObject {
    Q_OBJECT

    QString newDatabase(QTemporaryDir& dir, int fabrics) {
        DatabaseOptions options;
        options.demo = true;
        const QString location = NewTestDatabase(dir.path(), options);
        if (fabrics > 0) {
            clsCurrentDb db(location);
            QStringList columns, values;
            const QStringList measured{"F-1",    "F-2",    "B-1",   "B-2",   "C-1",  "C-2",
                                       "E100-1", "E100-2", "E20-1", "E20-2", "E5-1", "E5-2",
                                       "EB5",    "G",      "ST",    "W"};
            for (int j = 0; j < measured.size(); ++j) {
                columns << QLatin1Char('"') + measured[j] + QLatin1Char('"');
                values << QStringLiteral("((i * %1) % 97) / 10.0 + %2").arg(j + 3).arg(j);
            }
            ExecOrFail(db.database(),
                       QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                      "FROM k WHERE i < %1) INSERT INTO \"tbl织物性能\" "
                                      "(\"名称\", %2) SELECT 'f' || i, %3 FROM k")
                           .arg(fabrics)
                           .arg(columns.join(u','), values.join(u',')));
        }
        return location;
    }

private slots:
    void initTestCase_data() { AddBackendRows(); }
    void init() { UseBackendOfThisRow(); }

    // A program saving a record all the time, killed at several moments.
    void killedWhileSaving() {
        QTemporaryDir dir;
        const QString location = newDatabase(dir, 0);
        QHash<qint64, QString> f1Before, classBefore;
        {
            const State s = StateOf(location, QStringLiteral("F-1"));
            f1Before = s.values;
            classBefore = StateOf(location, QStringLiteral("类别")).values;
        }
        for (const int ms : {150, 400, 900}) {
            QProcess saver;
            saver.start(QCoreApplication::applicationFilePath(), {SaverOption, location});
            QVERIFY(saver.waitForStarted());
            QVERIFY(saver.waitForReadyRead(30000)); // "saving": the loop has begun
            QTest::qWait(ms);
            QCOMPARE(saver.state(), QProcess::Running);
            Kill(saver);
            CheckChains(StateOf(location, QStringLiteral("F-1")), f1Before, "F-1");
            CheckChains(StateOf(location, QStringLiteral("类别")), classBefore, "类别");
        }
        // The loop did save, and each save left its entries.
        const State s = StateOf(location, QStringLiteral("F-1"));
        QVERIFY(!s.history.isEmpty());
        QVERIFY(s.history.begin().value().size() > 3);
    }

    // orlevan-admin classify over many fabrics, killed early, half-way and late: either
    // every class and its history, or none of either.
    void killedWhileClassifying() {
        const int fabrics = 100000;
        // How long a whole run takes here.
        qint64 whole = 0;
        {
            QTemporaryDir dir;
            const QString location = newDatabase(dir, fabrics);
            QProcess p;
            QElapsedTimer t;
            t.start();
            p.start(AdminProgram(), {QStringLiteral("classify"), location});
            QVERIFY(p.waitForFinished(300000));
            QCOMPARE(p.exitCode(), 0);
            whole = t.elapsed();
        }
        int killed = 0;
        // A loaded machine may run these faster than the timed run: while no kill has met a
        // running classification, one more run is killed at half the last moment.
        std::vector<double> parts{0.3, 0.6, 0.9};
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const double part = parts[i];
            QTemporaryDir dir;
            const QString location = newDatabase(dir, fabrics);
            const QHash<qint64, QString> before = StateOf(location, QStringLiteral("类别")).values;
            QProcess p;
            p.start(AdminProgram(), {QStringLiteral("classify"), location});
            QVERIFY(p.waitForStarted());
            QTest::qWait(int(double(whole) * part));
            if (p.state() == QProcess::Running)
                ++killed;
            Kill(p);
            const State s = StateOf(location, QStringLiteral("类别"));
            CheckChains(s, before, "类别");
            // All or nothing: every fabric has its class with one entry, or none has.
            qint64 withEntry = 0;
            for (const auto& chain : s.history)
                withEntry += chain.isEmpty() ? 0 : 1;
            QVERIFY2(
                withEntry == 0 || withEntry == s.values.size(),
                qPrintable(
                    QStringLiteral("%1 of %2 rows changed").arg(withEntry).arg(s.values.size())));
            if (killed == 0 && i + 1 == parts.size() && parts.size() < 8)
                parts.push_back(parts.back() / 2);
        }
        QVERIFY(killed > 0); // at least one kill met a running classification
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == SaverOption)
        return RunSaver(args.at(2));
    TestCrashSafety t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_crashsafety.moc"
