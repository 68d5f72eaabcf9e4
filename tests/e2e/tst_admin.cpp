// orlevan-admin as a person runs it: a real process, real files.

#include "data/password.h"
#include "support/adminprocess.h"
#include "support/programdb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <cerrno>
#include <csignal>
#include <sys/resource.h>

namespace {

// Stops the whole test program when a file can't be written in full. A QVERIFY in a helper would
// only leave the helper, and the test would go on with a missing or short file. The file is closed
// on return, so a process started afterwards sees all the bytes.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A file that can't be opened reads the same as an empty one. A caller that looks for the absence
// of something must first check that it got any bytes.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The one admin row: name, level, and whether password verifies against it.
void checkAdmin(const QString& dbPath, const QString& password) {
    const auto db = ProgramDb::Existing(dbPath);
    const auto users =
        db->rows(QStringLiteral("SELECT UserName, Password, UserID, UserLevel FROM tblUser"));
    // Checked before users[0] is touched. A failure in this helper marks the test as failed but
    // returns only to the caller, which carries on.
    QCOMPARE(users.size(), 1);
    QCOMPARE(users[0][0].toString(), QStringLiteral("admin"));
    QVERIFY(IsPasswordHash(users[0][1].toString()));
    QVERIFY(VerifyPassword(users[0][1], password));
    // One blank more must not verify: the password is compared exactly, not trimmed, and a check
    // that accepts everything would be caught here.
    QVERIFY(!VerifyPassword(users[0][1], password + QLatin1Char(' ')));
    QCOMPARE(users[0][2].toInt(), 1);
    QCOMPARE(users[0][3].toInt(), 1);
}

// The password's text appears nowhere in the file, in any likely encoding.
void checkNoPlainText(const QString& dbPath, const QString& password) {
    const QByteArray bytes = readFile(dbPath);
    // Without this, an unreadable database would pass both searches below.
    QVERIFY(!bytes.isEmpty());
    QVERIFY(!bytes.contains(password.toUtf8()));
    // size() counts UTF-16 units of two bytes each, so a password of 17 units gives 34 bytes, in
    // the byte order of the machine.
    QByteArray utf16(reinterpret_cast<const char*>(password.utf16()), password.size() * 2);
    QVERIFY(!bytes.contains(utf16));
}

// Sorted by name so that a test can compare the whole listing at once. Hidden files are included,
// so a leftover whose name starts with a dot shows up as well.
QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Each test works in a temporary folder of its own, starts the program through RunAdmin or
// runOnTerminal, and then judges it from outside: exit code, output, folder listing and the rows
// of the database. Exit code 0 is success, 2 a command line that makes no sense, and 1 a sound
// command line whose work could not be done. The refusals checked for their wording give a single
// line on the error stream that starts with the program's name.
class TestAdmin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void initWithPasswordFile();
    void passwordFileLines_data();
    void passwordFileLines();
    void refusesExistingFile();
    void refusedPasswordFiles_data();
    void refusedPasswordFiles();
    void generatedPassword();
    void terminalPassword();
    void terminalPasswordsDiffer();
    void demoPictures();
    void failureLeavesNothing();
    void userCommandAddsAndResets();
    void userCommandRecoversALockedOutDatabase();
    void userCommandAsksOnTheTerminal();
    void userCommandRefuses_data();
    void userCommandRefuses();
    void commandLine_data();
    void commandLine();
};

void TestAdmin::initTestCase() {
    // A failure in initTestCase keeps Qt Test from running the other slots, so a missing program
    // gives one clear message instead of a failure in every test.
    QVERIFY2(!AdminProgram().isEmpty(), "ORLEVAN_ADMIN is not set");
    QVERIFY(QFileInfo(AdminProgram()).isExecutable());
}

void TestAdmin::initWithPasswordFile() {
    QTemporaryDir dir;
    const QString password = QStringLiteral("Zebra-Quartz-9137");
    writeFile(dir.filePath("pw.txt"), password.toUtf8() + "\n");
    const QString db = dir.filePath("Data.db");
    const AdminRun r = RunAdmin({"init", db, "--admin-password-file", dir.filePath("pw.txt")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(!r.out.contains(password), "the password is never shown");
    // The line announcing a generated password belongs only to runs that were given none.
    QVERIFY(!r.out.contains(QStringLiteral("生成的密码")));
    checkAdmin(db, password);
    checkNoPlainText(db, password);
    // the database, its image folder with the standard pictures, nothing left over
    QCOMPARE(entries(dir.path()), (QStringList{"Data.db", "pw.txt", "tu"}));
    // The two standard pictures come with every new database, also without --demo; the sample
    // products don't, as the next count shows.
    QCOMPARE(entries(dir.filePath("tu")),
             (QStringList{"单线缝标样图像.jpg", "双线缝标样图像.jpg"}));
    const auto d = ProgramDb::Existing(db);
    QCOMPARE(d->rows("SELECT count(*) FROM tblProduct")[0][0].toInt(), 0);
    // A lower bound, so that adding standard rows doesn't break the test.
    QVERIFY(d->rows("SELECT count(*) FROM xls标准面料性能")[0][0].toInt() >= 35);
    // SQLite keeps user_version in the file for the application's own use; a change to the number
    // that init stores there has to be made here too.
    QCOMPARE(d->rows("PRAGMA user_version")[0][0].toInt(), 2);
}

// The first line is the password exactly: blanks kept, the line end (LF or CRLF) not.
void TestAdmin::passwordFileLines_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("password");
    QTest::newRow("no line end") << QByteArray("plain") << "plain";
    QTest::newRow("crlf") << QByteArray("dos-line\r\nsecond\r\n") << "dos-line";
    QTest::newRow("second line ignored") << QByteArray("first\nsecond\n") << "first";
    // If the line were trimmed, the stored password would be "spaced out" and checkAdmin would
    // fail on the one with blanks.
    QTest::newRow("blanks kept") << QByteArray(" spaced out \n") << " spaced out ";
    QTest::newRow("chinese") << QByteArray("管理员密码\n") << "管理员密码";
}

void TestAdmin::passwordFileLines() {
    QFETCH(QByteArray, content);
    QFETCH(QString, password);
    QTemporaryDir dir;
    writeFile(dir.filePath("pw"), content);
    // The option is joined to its value with "=" here and given as two arguments in the other init
    // tests, so both spellings are covered.
    const AdminRun r =
        RunAdmin({"init", dir.filePath("Data.db"), "--admin-password-file=" + dir.filePath("pw")});
    QCOMPARE(r.exitCode, 0);
    checkAdmin(dir.filePath("Data.db"), password);
}

void TestAdmin::refusesExistingFile() {
    QTemporaryDir dir;
    writeFile(dir.filePath("pw.txt"), "pw\n");
    // Not a database at all: init has to refuse because the path is taken, whatever the file
    // holds.
    writeFile(dir.filePath("Data.db"), "someone's data");
    const AdminRun r = RunAdmin({"init", dir.filePath("Data.db"), "--demo", "--admin-password-file",
                                 dir.filePath("pw.txt")});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.err.startsWith(QLatin1String("orlevan-admin: ")));
    // Exactly one line end means a message of exactly one line.
    QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
    QCOMPARE(readFile(dir.filePath("Data.db")), QByteArray("someone's data"));
    // No tu folder either, although --demo asked for pictures.
    QCOMPARE(entries(dir.path()), (QStringList{"Data.db", "pw.txt"}));

    // an existing database made by init is refused the same way
    const AdminRun first = RunAdmin(
        {"init", dir.filePath("Other.db"), "--admin-password-file", dir.filePath("pw.txt")});
    QCOMPARE(first.exitCode, 0);
    // The whole file is compared, so even a rewrite that left the same rows would be noticed.
    const QByteArray before = readFile(dir.filePath("Other.db"));
    const AdminRun again = RunAdmin(
        {"init", dir.filePath("Other.db"), "--admin-password-file", dir.filePath("pw.txt")});
    QCOMPARE(again.exitCode, 1);
    QCOMPARE(readFile(dir.filePath("Other.db")), before);
}

void TestAdmin::refusedPasswordFiles_data() {
    QTest::addColumn<QByteArray>("content"); // empty QByteArray(): no file at all
    QTest::newRow("empty file") << QByteArray("");
    // The empty first line is the answer and is refused; the program must not move on to "secret"
    // below it.
    QTest::newRow("empty first line") << QByteArray("\nsecret\n");
    QTest::newRow("empty first line crlf") << QByteArray("\r\nsecret\r\n");
    QTest::newRow("missing file") << QByteArray();
}

void TestAdmin::refusedPasswordFiles() {
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    // QByteArray("") is empty but not null, so that row writes an empty file; QByteArray() is
    // null, and that row leaves the file out.
    if (!content.isNull())
        writeFile(dir.filePath("pw"), content);
    const AdminRun r =
        RunAdmin({"init", dir.filePath("Data.db"), "--admin-password-file", dir.filePath("pw")});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.err.startsWith(QLatin1String("orlevan-admin: ")));
    QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
    // A refused password leaves neither database nor picture folder behind.
    QVERIFY(!QFileInfo::exists(dir.filePath("Data.db")));
    QVERIFY(!QFileInfo::exists(dir.filePath("tu")));
}

void TestAdmin::generatedPassword() {
    QTemporaryDir dir;
    const QString db = dir.filePath("Data.db");
    const AdminRun r = RunAdmin({"init", db});
    QCOMPARE(r.exitCode, 0);
    // With MultilineOption, ^ and $ match at each line of the output, so the announcement is found
    // among other lines, and \S+ takes everything up to the end of its line.
    static const QRegularExpression line(QStringLiteral("^为用户 admin 生成的密码:(\\S+)$"),
                                         QRegularExpression::MultilineOption);
    const auto m = line.match(r.out);
    QVERIFY2(m.hasMatch(), qPrintable(r.out));
    // Shown once only, as the user has no other place to read it and it should not be repeated.
    QCOMPARE(r.out.count(QStringLiteral("生成的密码")), 1);
    const QString password = m.captured(1);
    QVERIFY(password.size() >= 16);
    checkAdmin(db, password);
    checkNoPlainText(db, password);

    // a second database gets another password
    const AdminRun other = RunAdmin({"init", dir.filePath("Other.db")});
    QCOMPARE(other.exitCode, 0);
    // Had both runs made the same password, the second output would contain the first one's.
    QVERIFY(!other.out.contains(password));
}

namespace {

// Runs init with standard input on a pseudo terminal, answering each prompt with the
// next line; returns the exit code and everything the terminal showed.
TerminalRun runOnTerminal(const QStringList& args, const QStringList& answers) {
    // Counts the answers already sent. It lives outside the callback because the callback is
    // called again as output arrives. With two answers: the first prompt makes prompts 1, so
    // answer 0 goes out and next becomes 1; a call without a new prompt sends nothing; the second
    // prompt makes prompts 2 and answer 1 goes out. Once the answers are used up, nothing more is
    // sent.
    int next = 0;
    return RunAdminOnTerminal(args, TerminalStream::Input, [&](const QString& err) {
        // a prompt waits for its answer: one answer per prompt shown so far
        const int prompts = int(err.count(QStringLiteral("的密码:")) +
                                err.count(QStringLiteral("再输入一次密码:")));
        QByteArray lines;
        while (next < prompts && next < answers.size())
            lines += answers.at(next++).toUtf8() + "\n";
        return lines;
    });
}

} // namespace

void TestAdmin::terminalPassword() {
    if (!PseudoTerminalAvailable())
        QSKIP("no pseudo-terminal on this machine (is /dev/pts mounted?)");
    QTemporaryDir dir;
    const QString db = dir.filePath("Data.db");
    const QString password = QStringLiteral("Typed-On-Terminal-42");
    // The password is given twice, for the prompt and for its repetition.
    const TerminalRun t = runOnTerminal({"init", db}, {password, password});
    QCOMPARE(t.exitCode, 0);
    QVERIFY2(!t.shown.contains(password.toUtf8()), "typing shows no echo");
    QVERIFY(!t.err.contains(password));
    checkAdmin(db, password);
}

void TestAdmin::terminalPasswordsDiffer() {
    if (!PseudoTerminalAvailable())
        QSKIP("no pseudo-terminal on this machine (is /dev/pts mounted?)");
    QTemporaryDir dir;
    const QString db = dir.filePath("Data.db");
    // three tries: two that differ, an empty one, then two that differ again
    const TerminalRun t = runOnTerminal({"init", db}, {"one", "two", "", "three", "four"});
    QCOMPARE(t.exitCode, 1);
    QVERIFY(t.err.contains(QStringLiteral("不一致")));
    QVERIFY(t.err.contains(QLatin1String("orlevan-admin: ")));
    QVERIFY(!QFileInfo::exists(db));
    QVERIFY(!QFileInfo::exists(dir.filePath("tu")));
}

void TestAdmin::demoPictures() {
    QTemporaryDir dir;
    writeFile(dir.filePath("pw.txt"), "pw\n");
    const QString db = dir.filePath("Data.db");
    const AdminRun r =
        RunAdmin({"init", db, "--demo", "--admin-password-file", dir.filePath("pw.txt")});
    QCOMPARE(r.exitCode, 0);

    const auto d = ProgramDb::Existing(db);
    // The standard pictures are expected in the folder whether or not a row names them, so they
    // start the list.
    QStringList named{QStringLiteral("单线缝标样图像.jpg"), QStringLiteral("双线缝标样图像.jpg")};
    for (const auto& row :
         d->rows("SELECT 文件 FROM tblProduct UNION ALL SELECT 文件 FROM tbl线缝"))
        named << row[0].toString();
    // The two standard pictures and at least seven named by the demo rows; without this a demo
    // with no rows would pass the loop.
    QVERIFY(named.size() >= 2 + 3 + 4);
    QCOMPARE(d->rows("SELECT count(*) FROM tblUser")[0][0].toInt(), 1);
    for (const QString& name : named) {
        const QString path = QDir(dir.filePath("tu")).filePath(name);
        QImageReader reader(path);
        // Asked before read(), while the image is still ahead of the reader. A missing file, or
        // one that is no image, gives an empty format and fails here.
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        const QImage img = reader.read();
        QVERIFY2(!img.isNull(), qPrintable(path));
        // The size also keeps the points below inside the picture. At exactly 200 by 100 they are
        // (66, 33) against (71, 36), and (10, 10) against (190, 90); one differing pair is enough.
        QVERIFY(img.width() >= 200 && img.height() >= 100);
        // a drawn picture, not a blank one
        QVERIFY(img.pixel(img.width() / 3, img.height() / 3) !=
                    img.pixel(img.width() / 3 + 5, img.height() / 3 + 3) ||
                img.pixel(10, 10) != img.pixel(img.width() - 10, img.height() - 10));
    }
    // nothing in the folder that no row names
    QStringList inFolder = entries(dir.filePath("tu"));
    named.sort();
    // Both lists are sorted again by the same rule, as QDir's order of names need not be that of
    // QStringList. UNION ALL kept duplicates, so two rows sharing one picture would also fail the
    // comparison.
    inFolder.sort();
    QCOMPARE(inFolder, named);

    // A picture already in the folder is the user's own: a second database keeps it.
    const QString own = QDir(dir.filePath("tu")).filePath(QStringLiteral("单线缝标样图像.jpg"));
    // Bytes that init would never write itself, so any replacement shows. Second.db lies in the
    // same folder and thus shares tu with the first database.
    writeFile(own, "not mine to replace");
    const AdminRun again = RunAdmin({"init", dir.filePath("Second.db"), "--demo",
                                     "--admin-password-file", dir.filePath("pw.txt")});
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(readFile(own), QByteArray("not mine to replace"));
}

// A run that fails part way (the file size limit stops the writes: in the database, then
// in the standard images, which are larger than the demo database) leaves no database,
// no temporary file and no image folder of its own making.
void TestAdmin::failureLeavesNothing() {
    // The limit holds for each file, not for their sum. At 8 KiB the database can't be finished;
    // at 76 KiB it fits and a standard picture doesn't. The second number has to stay above the
    // size of the demo database and below that of the largest standard picture, or the run no
    // longer fails at the picture step.
    for (rlim_t limit : {rlim_t(8 * 1024), rlim_t(76 * 1024)}) {
        QTemporaryDir dir;
        writeFile(dir.filePath("pw.txt"), "pw\n");
        AdminOptions limited;
        limited.inChild = [limit] {
            // Going over the limit normally kills the process with SIGXFSZ. With the signal
            // ignored, the write fails with an error instead, and the program gets the chance to
            // clean up. Both the ignored signal and the limit survive exec.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit l{limit, limit};
            setrlimit(RLIMIT_FSIZE, &l);
        };
        const AdminRun r = RunAdmin({"init", dir.filePath("Data.db"), "--demo",
                                     "--admin-password-file", dir.filePath("pw.txt")},
                                    limited);
        // Exit code 1 shows that the program ended by itself after the failed write and was not
        // killed.
        QVERIFY2(r.exitCode == 1, qPrintable(QString::number(r.exitCode) + r.err));
        QVERIFY(r.err.startsWith(QLatin1String("orlevan-admin: ")));
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        QCOMPARE(entries(dir.path()), QStringList{"pw.txt"});
    }
}

namespace {

// The rows of tblUser as "name|level|userid", and the stored password of each.
struct Users {
    QStringList rows;
    QStringList passwords;
};

// Rows come in rowid order, so admin from init is first and the user added last is at the end. The
// two lists run in step: passwords[i] belongs to rows[i].
Users usersOf(const QString& dbPath) {
    const auto db = ProgramDb::Existing(dbPath);
    Users u;
    for (const QVariantList& r :
         db->rows(QStringLiteral("SELECT UserName, UserLevel, UserID, Password FROM tblUser "
                                 "ORDER BY rowid"))) {
        // One arg() call with three texts fills all the places in one pass, so a name that itself
        // contains "%2" is left as it is.
        u.rows << QStringLiteral("%1|%2|%3").arg(r[0].toString(), r[1].toString(), r[2].toString());
        u.passwords << r[3].toString();
    }
    return u;
}

// Makes a database whose admin has the password first-Pass-1. The file admin.txt stays in the
// folder, and later steps use it again as a password file. As the function returns a value,
// QCOMPARE can't be used in it, hence qFatal.
QString initDatabase(const QTemporaryDir& dir) {
    writeFile(dir.filePath("admin.txt"), "first-Pass-1\n");
    const QString db = dir.filePath("Data.db");
    const AdminRun r = RunAdmin({"init", db, "--admin-password-file", dir.filePath("admin.txt")});
    if (r.exitCode != 0)
        qFatal("init failed: %s", qPrintable(r.err));
    return db;
}

} // namespace

void TestAdmin::userCommandAddsAndResets() {
    QTemporaryDir dir;
    const QString db = initDatabase(dir);
    // The CRLF must not become part of the password; the check against the bare text below would
    // fail if it did.
    writeFile(dir.filePath("pw.txt"), "Second-Pass-22\r\n");

    // A new name is added with its level (and the same UserID, as the user window does).
    AdminRun r =
        RunAdmin({"user", db, "张三", "--level", "3", "--password-file", dir.filePath("pw.txt")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QStringLiteral("已添加用户 张三")), qPrintable(r.out));
    QVERIFY(!r.out.contains(QStringLiteral("Second-Pass-22")));
    Users u = usersOf(db);
    QCOMPARE(u.rows, (QStringList{"admin|1|1", "张三|3|3"}));
    QVERIFY(VerifyPassword(u.passwords[1], QStringLiteral("Second-Pass-22")));
    checkNoPlainText(db, QStringLiteral("Second-Pass-22"));

    // An existing name (found as the login finds it, blanks around it aside) gets the new
    // level and password; no second row.
    r = RunAdmin(
        {"user", db, " 张三 ", "--level=2", "--password-file=" + dir.filePath("admin.txt")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QStringLiteral("已设置用户 张三")), qPrintable(r.out));
    u = usersOf(db);
    // Only the level changes, from 3 to 2; the UserID keeps the 3 it got when the user was added.
    QCOMPARE(u.rows, (QStringList{"admin|1|1", "张三|2|3"}));
    QVERIFY(VerifyPassword(u.passwords[1], QStringLiteral("first-Pass-1")));
    // The old password must stop working, not just the new one start.
    QVERIFY(!VerifyPassword(u.passwords[1], QStringLiteral("Second-Pass-22")));

    // Without a terminal and a file the password is generated and shown once.
    r = RunAdmin({"user", db, "bob", "--level", "1"});
    QCOMPARE(r.exitCode, 0);
    static const QRegularExpression line(QStringLiteral("^为用户 bob 生成的密码:(\\S+)$"),
                                         QRegularExpression::MultilineOption);
    const auto m = line.match(r.out);
    QVERIFY2(m.hasMatch(), qPrintable(r.out));
    u = usersOf(db);
    // A new user's UserID equals the level, so bob gets 1 just like admin: the number doesn't tell
    // users apart.
    QCOMPARE(u.rows.last(), QStringLiteral("bob|1|1"));
    QVERIFY(VerifyPassword(u.passwords.last(), m.captured(1)));
}

// Every user deleted by another program: the tool makes a super administrator again.
void TestAdmin::userCommandRecoversALockedOutDatabase() {
    QTemporaryDir dir;
    const QString db = initDatabase(dir);
    {
        // The connection and the query live in a block of their own because removeDatabase, called
        // after it, needs every QSqlDatabase and QSqlQuery on that connection to be gone; Qt warns
        // otherwise. The connection has its own name so as not to replace the default one.
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "emptier");
        c.setDatabaseName(db);
        QVERIFY(c.open());
        QSqlQuery q(c);
        QVERIFY(q.exec(QStringLiteral("DELETE FROM tblUser")));
        c.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("emptier"));
    // Makes sure that the table really is empty, so that the run below adds a user rather than
    // resetting one.
    QVERIFY(usersOf(db).rows.isEmpty());
    const AdminRun r = RunAdmin(
        {"user", db, "admin", "--level", "1", "--password-file", dir.filePath("admin.txt")});
    QCOMPARE(r.exitCode, 0);
    // The same check as after init: a single row, admin, with level and UserID 1.
    checkAdmin(db, QStringLiteral("first-Pass-1"));
}

void TestAdmin::userCommandAsksOnTheTerminal() {
    if (!PseudoTerminalAvailable())
        QSKIP("no pseudo-terminal on this machine (is /dev/pts mounted?)");
    QTemporaryDir dir;
    const QString db = initDatabase(dir);
    const QString password = QStringLiteral("Typed-For-Bob-7");
    const TerminalRun t = runOnTerminal({"user", db, "bob", "--level", "2"}, {password, password});
    QCOMPARE(t.exitCode, 0);
    // The prompt goes to the error stream and names the user. Its ending is one of the texts that
    // runOnTerminal counts.
    QVERIFY2(t.err.contains(QStringLiteral("用户 bob 的密码:")), qPrintable(t.err));
    QVERIFY(!t.shown.contains(password.toUtf8()));
    const Users u = usersOf(db);
    QCOMPARE(u.rows.last(), QStringLiteral("bob|2|2"));
    QVERIFY(VerifyPassword(u.passwords.last(), password));
}

void TestAdmin::userCommandRefuses_data() {
    QTest::addColumn<QStringList>("args"); // after "user DB"
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no name") << QStringList{"--level", "1"} << 2 << "用户名";
    // Blanks around a name are dropped, so a name of blanks only counts as empty.
    QTest::newRow("blank name") << QStringList{"   ", "--level", "1"} << 2 << "不能为空";
    // Control characters get the name refused rather than being stripped from it.
    QTest::newRow("line break in the name")
        << QStringList{"bob\nDataBaseFilePath=/other/Data.db", "--level", "1"} << 2 << "控制字符";
    QTest::newRow("tab in the name") << QStringList{"bo\tb", "--level", "1"} << 2 << "控制字符";
    QTest::newRow("no level") << QStringList{"bob"} << 2 << "--level";
    // Levels run from 1 to 3; this row and the next try the values just outside, while
    // userCommandAddsAndResets uses all three valid ones.
    QTest::newRow("level 0") << QStringList{"bob", "--level", "0"} << 2 << "级别";
    QTest::newRow("level 4") << QStringList{"bob", "--level", "4"} << 2 << "级别";
    QTest::newRow("level text") << QStringList{"bob", "--level", "one"} << 2 << "级别";
    QTest::newRow("level without value") << QStringList{"bob", "--level"} << 2 << "--level";
    QTest::newRow("unknown option")
        << QStringList{"bob", "--level", "1", "--force"} << 2 << "--force";
    QTest::newRow("two names") << QStringList{"bob", "ann", "--level", "1"} << 2 << "一个";
    // Exit code 1, not 2: the command line itself is in order, only the file can't be read.
    QTest::newRow("missing password file")
        << QStringList{"bob", "--level", "1", "--password-file", "no-such.txt"} << 1
        << "no-such.txt";
}

void TestAdmin::userCommandRefuses() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString db = initDatabase(dir);
    // Taken after init and before the refused run, so any write by that run shows in the
    // comparison at the end.
    const QByteArray before = readFile(db);
    // A child process starts by default in its parent's current directory, so the relative name
    // no-such.txt is looked for in this row's folder, which holds no such file.
    QDir::setCurrent(dir.path());
    const AdminRun r = RunAdmin(QStringList{"user", db} + args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.startsWith(QLatin1String("orlevan-admin: ")), qPrintable(r.err));
    QVERIFY2(r.err.contains(reason), qPrintable(r.err));
    // For the name with a line break this also means that the message must not repeat the break.
    QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
    QCOMPARE(readFile(db), before);
}

void TestAdmin::commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutHas");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "orlevan-admin init PATH";
    QTest::newRow("init help") << QStringList{"init", "--help"} << 0 << "--admin-password-file";
    // With no arguments only the exit code and the untouched folder are checked, not the form of
    // the message.
    QTest::newRow("nothing") << QStringList{} << 2 << "";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << "";
    QTest::newRow("no path") << QStringList{"init"} << 2 << "";
    QTest::newRow("unknown option") << QStringList{"init", "x.db", "--force"} << 2 << "";
    QTest::newRow("two paths") << QStringList{"init", "x.db", "y.db"} << 2 << "";
    QTest::newRow("file option without file")
        << QStringList{"init", "x.db", "--admin-password-file"} << 2 << "";
    // A well-formed command line again, hence 1. init doesn't create missing parent folders, as
    // the empty listing at the end confirms.
    QTest::newRow("missing folder") << QStringList{"init", "no/such/folder/Data.db"} << 1 << "";
}

void TestAdmin::commandLine() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutHas);
    QTemporaryDir dir;
    AdminOptions inDir;
    // The relative paths in the table, such as x.db, land in this empty folder, so anything a
    // refused run created would show in the final listing.
    inDir.workingDirectory = dir.path();
    const AdminRun r = RunAdmin(args, inDir);
    QCOMPARE(r.exitCode, exitCode);
    const QString& out = r.out;
    const QString& err = r.err;
    // An empty text in the table means that standard output isn't checked for that row.
    if (!stdoutHas.isEmpty())
        QVERIFY2(out.contains(stdoutHas), qPrintable(out));
    if (exitCode != 0 && !args.isEmpty()) {
        QVERIFY2(err.startsWith(QLatin1String("orlevan-admin: ")), qPrintable(err));
        QCOMPARE(err.count(QLatin1Char('\n')), 1);
    }
    QCOMPARE(entries(dir.path()), QStringList{}); // nothing created
}

QTEST_GUILESS_MAIN(TestAdmin)
#include "tst_admin.moc"
