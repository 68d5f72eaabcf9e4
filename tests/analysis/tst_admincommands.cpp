// orlevan-admin classify and grade, run as the real program on real database files.

#include "data/schema.h"
#include "support/adminprocess.h"
#include "support/otherprogram.h"
#include "support/shortlockwait.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>
#include <random>

namespace {

// The lock wait reaches the program through its environment, since it runs as a process of its own
// that a setting made in the test process would not reach. Each run in this suite on an ordinary
// pipe goes through here; the terminal test starts the program differently.
AdminRun Admin(const QStringList& args) {
    AdminOptions options;
    options.environment = {
        {QStringLiteral("ORLEVAN_LOCK_WAIT_MS"), QString::number(TestLockWaitMs)}};
    return RunAdmin(args, options);
}

// A database file made by the schema code; the connection is closed between runs.
class DbFile {
public:
    // The schema is created through with(), so its connection is already closed when a test starts
    // the program on path().
    DbFile() {
        m_path = m_dir.filePath(QStringLiteral("Data.db"));
        with([](QSqlDatabase db) { CreateSchema(db); });
    }
    QString path() const { return m_path; }

    // Opens a connection for one call of f and removes it afterwards. The connection name is
    // fixed, so calls must not be nested: a second addDatabase under the same name would replace
    // the connection in use. f must not keep the handle, or a query made from it, after it
    // returns.
    template <class F> void with(F&& f) const {
        {
            // The handle lives in a block of its own because removeDatabase expects no
            // QSqlDatabase object for that name to be left; with db still in scope Qt would warn
            // that the connection is in use.
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("t"));
            db.setDatabaseName(m_path);
            if (!db.open())
                qFatal("cannot open the test database");
            f(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("t"));
    }

    // Runs one statement on a connection of its own, so its change is committed before the next
    // call or program run. Values are bound by position from 0, and an invalid QVariant is stored
    // as NULL, which the grade tests use for a missing value. A failure aborts the whole test
    // program rather than being mistaken for a result of the command.
    void exec(const QString& sql, const QVariantList& params = {}) const {
        with([&](QSqlDatabase db) {
            QSqlQuery q(db);
            if (!q.prepare(sql))
                qFatal("%s", qPrintable(q.lastError().text()));
            for (int i = 0; i < params.size(); ++i)
                q.bindValue(i, params[i]);
            if (!q.exec())
                qFatal("%s", qPrintable(q.lastError().text()));
        });
    }

    // Rows come back in rowid order, which here is the order they were inserted, so index i in the
    // list is the i-th row a test added. NULL is given a text of its own to keep it apart from an
    // empty string.
    QStringList column(const QString& table, const QString& col) const {
        QStringList out;
        with([&](QSqlDatabase db) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT \"%1\" FROM \"%2\" ORDER BY rowid").arg(col, table));
            while (q.next())
                out << (q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString());
        });
        return out;
    }

    // Seven plain groups: perGroup standard rows each, and `fabrics` fabrics.
    void fill(int perGroup, int fabrics) const {
        // The fixed seed gives the same data on each run with a given standard library. The jitter
        // is what makes rows of one group differ; without it the scatter within the groups would
        // be zero and no covariance matrix could be inverted.
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> jitter(-0.3, 0.3);
        auto add = [&](const QString& table, int g, const QString& cls) {
            QVariantList v{QStringLiteral("x"), 0.0, 0.0};
            // The 13 values fill B-1 to ST in the column list below, and F-1, F-2 and W stay 0.
            // Group 0 starts near 10 and group 1 near 20, so in each of these columns neighbouring
            // groups lie 10 apart while the jitter moves a value by 0.3 at most.
            for (int j = 0; j < 13; ++j)
                v << 10.0 * (g + 1) + j + jitter(rng);
            v << 0.0 << cls;
            exec(QStringLiteral("INSERT INTO \"%1\" (\"名称\",\"F-1\",\"F-2\",\"B-1\",\"B-2\","
                                "\"C-1\",\"C-2\",\"E100-1\",\"E100-2\",\"E20-1\",\"E20-2\","
                                "\"E5-1\",\"E5-2\",\"EB5\",\"G\",\"ST\",\"W\",\"类别\") VALUES "
                                "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
                     .arg(table),
                 v);
        };
        // Standard rows cycle through the groups, so group g holds rows g, g + 7, g + 14 and so
        // on. Fabrics step by two, visiting groups 0, 2, 4, 6, 1, 3, 5; 14 fabrics therefore put
        // two in each group. The class "old" marks rows that no command has written.
        for (int i = 0; i < 7 * perGroup; ++i)
            add(QStringLiteral("xls标准面料性能"), i % 7, QStringLiteral("old"));
        for (int i = 0; i < fabrics; ++i)
            add(QStringLiteral("tbl织物性能"), (2 * i) % 7, QStringLiteral("old"));
    }

private:
    // Deletes the directory, and the database in it, when the DbFile goes; a test must keep its
    // DbFile alive until the program has finished and the results are read.
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace

// The tests judge the program only by its exit code, its output and what it leaves in the file.
// Each one makes its own files, so they can run singly or in any order.
class TestAdminCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void classify();
    void classifyFailureWritesNothing();
    void stagesOnATerminalOnly();
    void refusesMissingAndForeignFiles_data();
    void refusesMissingAndForeignFiles();
    void lockedDatabaseIsCalledBusy_data();
    void lockedDatabaseIsCalledBusy();
    void grade();
    void gradeFailureWritesNothing();
};

void TestAdminCommands::initTestCase() {
    UseShortLockWait();
    // A failure in initTestCase keeps Qt Test from running any of the tests, so a missing program
    // is reported once instead of by each of them.
    QVERIFY2(QFile::exists(AdminProgram()), "ORLEVAN_ADMIN not set");
}

void TestAdminCommands::classify() {
    DbFile f;
    // Five rows in each of seven groups leave 35 − 7 = 28 degrees of freedom, enough for a
    // covariance matrix of 13 measurements to be invertible.
    f.fill(5, 14);
    const AdminRun r = Admin({QStringLiteral("classify"), f.path()});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QStringLiteral("已判定 35 行标准面料和 14 种面料的类别")),
             qPrintable(r.out));
    QCOMPARE(r.err, QString()); // not a terminal: no stages
    const QStringList standard =
        f.column(QStringLiteral("xls标准面料性能"), QStringLiteral("类别"));
    const QStringList fabrics = f.column(QStringLiteral("tbl织物性能"), QStringLiteral("类别"));
    // Which number a group receives is left open: the test asks that all seven are used, and then
    // that each fabric has the number of a standard row from its own group.
    QCOMPARE(QSet<QString>(standard.begin(), standard.end()),
             QSet<QString>({"1", "2", "3", "4", "5", "6", "7"}));
    // Fabric i is in group 2i mod 7, whose standard rows are rows 2i mod 7 + 7m.
    for (int i = 0; i < 14; ++i)
        QCOMPARE(fabrics[i], standard[(2 * i) % 7]);
    // Seven lines of counts, one per class: five standard rows each.
    for (int c = 1; c <= 7; ++c) {
        const QString fabricsOfClass = QString::number(fabrics.count(QString::number(c)));
        // MultilineOption lets ^ and $ match at each line of the output rather than only at its
        // ends. For class 3 with two fabrics the pattern accepts a line holding 3, 5 and 2,
        // whatever the spacing.
        const QRegularExpression line(
            QStringLiteral("^\\s*%1\\s+5\\s+%2\\s*$").arg(c).arg(fabricsOfClass),
            QRegularExpression::MultilineOption);
        QVERIFY2(line.match(r.out).hasMatch(), qPrintable(r.out));
    }
}

void TestAdminCommands::classifyFailureWritesNothing() {
    DbFile f;
    // Two rows in each of seven groups leave 14 − 7 = 7 degrees of freedom, so the matrix has rank
    // 7 at most where 13 is needed.
    f.fill(2, 3); // 14 standard rows: the pooled covariance of 13 measurements is singular
    const AdminRun r = Admin({QStringLiteral("classify"), f.path()});
    QVERIFY(r.exitCode != 0);
    // No line break inside the trimmed text: the error is a single line.
    QCOMPARE(r.err.trimmed().count(u'\n'), 0);
    QVERIFY2(r.err.contains(QStringLiteral("合并协方差矩阵不可逆")), qPrintable(r.err));
    QCOMPARE(f.column(QStringLiteral("xls标准面料性能"), QStringLiteral("类别")),
             QStringList(14, QStringLiteral("old")));
    QCOMPARE(f.column(QStringLiteral("tbl织物性能"), QStringLiteral("类别")),
             QStringList(3, QStringLiteral("old")));
}

void TestAdminCommands::stagesOnATerminalOnly() {
    // Skipped rather than failed, as the lack of a pseudo-terminal says nothing about the program.
    if (!PseudoTerminalAvailable())
        QSKIP("no pseudo-terminal on this machine (is /dev/pts mounted?)");
    DbFile f;
    f.fill(5, 14);
    const TerminalRun t =
        RunAdminOnTerminal({QStringLiteral("classify"), f.path()}, TerminalStream::Error);
    QCOMPARE(t.exitCode, 0);
    const QByteArray& shown = t.shown;
    // Each stage on a line of its own, in order, completed; the results stay on stdout.
    QStringList done;
    for (const QByteArray& line : shown.split('\n')) {
        // A stage redraws its line after a carriage return, so only the text after the last one
        // remains visible. The first trim drops the carriage return a terminal puts before the
        // line feed; without it the last piece would be empty. "聚类 50%\r聚类 100%\r" gives "聚类
        // 100%".
        const QByteArray last = line.trimmed().split('\r').last().trimmed();
        if (!last.isEmpty())
            done << QString::fromUtf8(last);
    }
    QCOMPARE(done, (QStringList{"读取数据 100%", "聚类 100%", "判定类别 100%", "写入结果 100%"}));
    QVERIFY(t.out.contains("已判定 35 行标准面料"));
}

void TestAdminCommands::refusesMissingAndForeignFiles_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("reason");
    for (const char* c : {"classify", "grade"}) {
        QTest::addRow("%s, missing file", c)
            << QString::fromLatin1(c) << QByteArray() << QStringLiteral("不存在");
        QTest::addRow("%s, not a database", c)
            << QString::fromLatin1(c) << QByteArray("this is plain text, long enough to matter\n")
            << QStringLiteral("不是 SQLite 数据库");
    }
}

void TestAdminCommands::refusesMissingAndForeignFiles() {
    QFETCH(QString, command);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Data.db"));
    if (!content.isEmpty()) {
        // The block closes the file, which flushes the text to disk before the program opens it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const AdminRun r = Admin({command, path});
    QVERIFY(r.exitCode != 0);
    // The sentence on its line; SQLite's own words, where it has any, on the next.
    const QStringList lines = r.err.trimmed().split(u'\n');
    QVERIFY2(lines.front().contains(reason), qPrintable(r.err));
    QVERIFY2(!lines.front().contains(QStringLiteral("file is not a database")), qPrintable(r.err));
    QCOMPARE(lines.mid(1),
             content.isEmpty()
                 ? QStringList()
                 : QStringList{QStringLiteral("orlevan-admin: (file is not a database)")});
    // SQLite creates a missing file when it opens one by default, so a mistyped path could leave
    // an empty database behind; the test requires that none appears. A foreign file must keep its
    // bytes exactly.
    if (content.isEmpty()) {
        QVERIFY(!QFile::exists(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
}

// Another program holds the file locked: the reason is the lock, not a foreign file.
void TestAdminCommands::lockedDatabaseIsCalledBusy_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("begin");
    // BEGIN IMMEDIATE takes the write lock but lets other connections read, so here the command
    // can be stopped only where it needs to write. BEGIN EXCLUSIVE shuts out readers too, except
    // in WAL mode.
    QTest::newRow("classify, exclusive lock") << "classify"
                                              << "BEGIN EXCLUSIVE";
    QTest::newRow("grade, exclusive lock") << "grade"
                                           << "BEGIN EXCLUSIVE";
    QTest::newRow("classify, write lock") << "classify"
                                          << "BEGIN IMMEDIATE";
}

void TestAdminCommands::lockedDatabaseIsCalledBusy() {
    QFETCH(QString, command);
    QFETCH(QString, begin);
    DbFile f;
    f.fill(5, 2);
    // Read before the lock is taken, because column() opens the same file and could be refused as
    // well.
    const QStringList before = f.column(QStringLiteral("tbl织物性能"), QStringLiteral("类别"));
    AdminRun r;
    {
        // The block limits the other program to this one run, so the file is read again below only
        // after it has gone.
        const OtherProgram other(f.path(), begin);
        r = Admin({command, f.path()});
    }
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("数据库正被其他程序使用,请稍后再试。")),
             qPrintable(r.err));
    QVERIFY2(!r.err.contains(QStringLiteral("不是 SQLite 数据库")), qPrintable(r.err));
    // The sentence, then SQLite's own words on a line of their own.
    const QStringList lines = r.err.trimmed().split(u'\n');
    QCOMPARE(lines.size(), 2);
    // Only the start of SQLite's message is compared, so its wording after "database is" may vary.
    QVERIFY2(lines[1].startsWith(QStringLiteral("orlevan-admin: (database is")), qPrintable(r.err));
    QCOMPARE(f.column(QStringLiteral("tbl织物性能"), QStringLiteral("类别")), before);
}

void TestAdminCommands::grade() {
    DbFile f;
    // Constant views and grade tables of 1 and 5 rows: a single seam with a0 = 5 − 6.221
    // grades 5/2 = 2.5 → 2, a double seam with a0 = 7.2 − 9.698 grades 7/6.
    f.exec(QStringLiteral("DROP VIEW \"viw单缝\""));
    f.exec(QStringLiteral("DROP VIEW \"viw双缝\""));
    // Seventeen significant digits carry a double through text unchanged. The five zeros, together
    // with seams whose measurements are all 0, leave the first column alone to decide the grade.
    f.exec(QStringLiteral("CREATE VIEW \"viw单缝\" AS SELECT %1,0,0,0,0,0")
               .arg(QString::number(5 - 6.221, 'g', 17)));
    f.exec(QStringLiteral("CREATE VIEW \"viw双缝\" AS SELECT %1,0,0,0,0,0")
               .arg(QString::number(7.2 - 9.698, 'g', 17)));
    f.exec(
        QStringLiteral("INSERT INTO \"xls单线缝缝纫皱缩标样等级特征参数\" (\"等级\") VALUES (1)"));
    for (int i = 0; i < 5; ++i)
        f.exec(QStringLiteral(
                   "INSERT INTO \"xls双线缝缝纫皱缩标样等级特征参数\" (\"等级\") VALUES (?)"),
               {i});
    const QString insert = QStringLiteral(
        "INSERT INTO \"tbl线缝\" "
        "(\"第4分析尺度水平细节系数标准差\",\"第5分析尺度水平对角系数标准差\","
        "\"第5分析尺度水平细节系数标准差\",\"双线缝\",\"图像灰度标准差\",\"图像熵\",\"小波能量\") "
        "VALUES (0,0,0,?,0,0,0)");
    f.exec(insert, {0});
    f.exec(insert, {1});
    // A seam with NULL in 双线缝 is expected to grade as a single one: its result below is 2, like
    // the first seam's, not 7/6.
    f.exec(insert, {QVariant()});

    const AdminRun r = Admin({QStringLiteral("grade"), f.path()});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QStringLiteral("已判定 3 条线缝的级别")), qPrintable(r.out));
    const QStringList grades = f.column(QStringLiteral("tbl线缝"), QStringLiteral("客观类别"));
    QCOMPARE(grades.size(), 3);
    // 2.5 lies half way, so rounding halves upwards would give 3 and fail here.
    QCOMPARE(grades[0].toDouble(), 2.0);
    QCOMPARE(grades[1].toDouble(), 7.0 / 6.0);
    QCOMPARE(grades[2].toDouble(), 2.0);
}

void TestAdminCommands::gradeFailureWritesNothing() {
    DbFile f;
    f.with([](QSqlDatabase db) { FillReferenceData(db); });
    // 客观类别 starts at 7, so a grade written by the failed run would show.
    const QString insert = QStringLiteral(
        "INSERT INTO \"tbl线缝\" "
        "(\"第4分析尺度水平细节系数标准差\",\"第5分析尺度水平对角系数标准差\","
        "\"第5分析尺度水平细节系数标准差\",\"双线缝\",\"图像灰度标准差\",\"图像熵\",\"小波能量\","
        "\"客观类别\") VALUES (1,1,1,0,1,?,1,7)");
    // The complete seam comes first on purpose for the check below: a program that stored each
    // grade as it went would have changed this row before it met the incomplete one.
    f.exec(insert, {1.0});
    f.exec(insert, {QVariant()}); // the second seam has no 图像熵
    const AdminRun r = Admin({QStringLiteral("grade"), f.path()});
    QVERIFY(r.exitCode != 0);
    QCOMPARE(r.err.trimmed().count(u'\n'), 0);
    QVERIFY2(r.err.contains(QStringLiteral("图像熵")), qPrintable(r.err));
    QCOMPARE(f.column(QStringLiteral("tbl线缝"), QStringLiteral("客观类别")),
             QStringList({"7", "7"}));
}

// Runs on a QCoreApplication, so the suite needs no display.
QTEST_GUILESS_MAIN(TestAdminCommands)
#include "tst_admincommands.moc"
