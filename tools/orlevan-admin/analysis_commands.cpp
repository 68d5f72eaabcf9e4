#include "analysis_commands.h"

#include "analysis/classify.h"
#include "analysis/grading.h"
#include "command.h"
#include "data/serverdb.h"
#include "terminalprogress.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>

namespace {

QString DatabasePath(const QString& command, const QStringList& args) {
    if (args.isEmpty())
        throw CommandError(QStringLiteral("%1: the database path is missing").arg(command),
                           UsageStatus);
    if (args.size() > 1)
        throw CommandError(QStringLiteral("%1: one database path only").arg(command), UsageStatus);
    if (IsServerLocation(args.first()))
        return args.first();
    const QFileInfo info(args.first());
    if (!info.exists())
        throw CommandError(QStringLiteral("%1 does not exist").arg(args.first()));
    if (!info.isFile())
        throw CommandError(QStringLiteral("%1 is not a file").arg(args.first()));
    return info.absoluteFilePath();
}

// One connection of its own to an existing file, read-write; closed and removed again
// when the command ends.
class Connection {
public:
    explicit Connection(const QString& path) {
        if (IsServerLocation(path)) {
            const QString failure = OpenServerConnection(Name, path);
            if (!failure.isEmpty())
                throw CommandError(failure);
            return;
        }
        try {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            if (!db.open())
                throw CommandError(
                    QStringLiteral("cannot open %1: %2").arg(path, db.lastError().text()));
            // SQLite opens any file lazily; the first read tells whether it is a database.
            QSqlQuery probe(db);
            if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
                throw CommandError(QStringLiteral("%1 is not an SQLite database: %2")
                                       .arg(path, probe.lastError().text()));
        } catch (...) {
            release();
            throw;
        }
    }
    ~Connection() { release(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QSqlDatabase database() const { return QSqlDatabase::database(Name, false); }

private:
    static void release() {
        {
            QSqlDatabase db = QSqlDatabase::database(Name, false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(Name);
    }

    inline static const QString Name = QStringLiteral("orlevan-admin-analysis");
};

void Print(const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
}

} // namespace

int RunClassifyCommand(const QStringList& args) {
    const QString path = DatabasePath(QStringLiteral("classify"), args);
    const Connection connection(path);
    const auto progress = TerminalProgress::ForTerminal();
    const ClassifyReport report = ClassifyFabrics(connection.database(), progress.get());
    if (progress)
        progress->finish();

    Print(QStringLiteral("classified %1 standard rows and %2 fabrics")
              .arg(report.standardRows)
              .arg(report.fabrics));
    Print(QStringLiteral("class  standard  fabrics"));
    for (int c = 0; c < MaxFabricClasses; ++c)
        Print(QStringLiteral("%1  %2  %3")
                  .arg(c + 1, 5)
                  .arg(report.standardPerClass[c], 8)
                  .arg(report.fabricsPerClass[c], 7));
    return 0;
}

int RunGradeCommand(const QStringList& args) {
    const QString path = DatabasePath(QStringLiteral("grade"), args);
    const Connection connection(path);
    const auto progress = TerminalProgress::ForTerminal();
    const int graded = GradeAllSeams(connection.database(), progress.get());
    if (progress)
        progress->finish();
    Print(QStringLiteral("graded %1 seams").arg(graded));
    return 0;
}
