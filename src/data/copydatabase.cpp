/*
 * Copies a database table by table into a newly made one and undoes the target if anything fails.
 * CopyDatabase checks the source, has CreateDatabase lay out empty tables, then runs copyTable for
 * each schema table inside one transaction and commits only after the last. Both ends are reached
 * through Connection objects, whose named Qt connections last as long as the object. Errors travel
 * as DbError; removeTarget runs only after the target connection has closed.
 */
#include "data/copydatabase.h"

#include "data/dberrortext.h"
#include "data/schema.h"
#include "data/serverdb.h"
#include "data/transaction.h"
#include "platform/dberror.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace {

// Doubles embedded quotes so that a name stays one identifier: a"b becomes "a""b".
QString quoted(const QString& identifier) {
    return QLatin1Char('"') + QString(identifier).replace(u'"', QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// A connection of its own to an existing database, removed with the object.
class Connection {
public:
    // Connection names are global to the process, and source and target are open together, so each
    // object takes a fresh UUID. A throwing constructor runs no destructor, hence the removal of
    // the name before the throw.
    explicit Connection(const QString& location)
        : m_name(QStringLiteral("orlevan-copy-") + QUuid::createUuid().toString()) {
        QString failure;
        if (IsServerLocation(location)) {
            failure = OpenServerConnection(m_name, location);
        } else if (!QFileInfo(location).isFile()) {
            // Tested first because SQLite would otherwise create an empty database under a
            // mistyped path.
            failure = QStringLiteral("找不到数据库文件“%1”").arg(location);
        } else {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
            db.setDatabaseName(location);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            // SQLite opens lazily, so a file that is no database is noticed only by this first
            // read. The handle and the query end with this block, before removeDatabase, which
            // needs the connection to be out of use.
            QSqlQuery probe(db);
            if (!db.open() || !probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
                failure = QStringLiteral("“%1”不是可以打开的数据库:%2")
                              .arg(location,
                                   DbErrorText(db.isOpen() ? probe.lastError() : db.lastError()));
        }
        if (!failure.isEmpty()) {
            QSqlDatabase::removeDatabase(m_name);
            throw DbError(failure);
        }
    }
    ~Connection() {
        {
            // The inner scope destroys this handle before removeDatabase; Qt warns about a
            // connection still in use when a copy is alive.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

QSqlQuery run(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    // Must precede exec to take effect; it lets the driver drop rows already read instead of
    // caching a whole table.
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw DbError(DbErrorText(q.lastError()));
    return q;
}

// The columns of a table that rows carry (a server's hidden key is not one of them).
QStringList columnsOf(QSqlDatabase& db, const QString& table) {
    const QSqlRecord rec = db.record(table);
    if (rec.isEmpty())
        throw DbError(QStringLiteral("数据库中缺少数据表“%1”").arg(table));
    QStringList names;
    for (int i = 0; i < rec.count(); ++i)
        if (rec.fieldName(i) != HiddenKeyColumn)
            names << rec.fieldName(i);
    return names;
}

// Streams the rows of one table through a single prepared insert and returns their number. The
// same name list builds the SELECT and the INSERT, so index i means the same column in both,
// whatever order the target declares. A source column absent from the target is an error; an extra
// target column is left to its default.
qint64 copyTable(QSqlDatabase& from, QSqlDatabase& to, const QString& table) {
    const QStringList columns = columnsOf(from, table);
    const QStringList targetColumns = columnsOf(to, table);
    const QSqlRecord targetRecord = to.record(table);
    QStringList names, marks;
    std::vector<bool> flags; // yes/no columns of the target
    for (const QString& c : columns) {
        if (!targetColumns.contains(c))
            throw DbError(QStringLiteral("目标数据库的数据表“%1”没有字段“%2”").arg(table, c));
        names << quoted(c);
        marks << QStringLiteral("?");
        flags.push_back(targetRecord.field(c).metaType().id() == QMetaType::Bool);
    }
    const QString order = RowIdentity(from, table);
    QString select = QStringLiteral("SELECT %1 FROM %2").arg(names.join(u','), quoted(table));
    if (!order.isEmpty())
        select += QStringLiteral(" ORDER BY ") + order;
    QSqlQuery read = run(from, select);
    QSqlQuery insert(to);
    if (!insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(quoted(table), names.join(u','), marks.join(u','))))
        throw DbError(DbErrorText(insert.lastError()));
    qint64 rows = 0;
    while (read.next()) {
        for (int i = 0; i < columns.size(); ++i) {
            // NULL is passed on untouched, since toBool() would turn it into false.
            QVariant v = read.value(i);
            if (flags[std::size_t(i)] && !v.isNull())
                v = QVariant(v.toBool()); // SQLite keeps yes/no as 0 and 1
            insert.bindValue(i, v);
        }
        if (!insert.exec())
            throw DbError(QStringLiteral("复制数据表“%1”的第 %2 行时出错:%3")
                              .arg(table)
                              .arg(rows + 1)
                              .arg(DbErrorText(insert.lastError())));
        ++rows;
    }
    // next() returns false at the end and on a read error alike; without this test a broken read
    // would look like a shorter table.
    if (read.lastError().isValid())
        throw DbError(DbErrorText(read.lastError()));
    // A server's auto numbers go on after the copied ones.
    if (IsServerDatabase(to) && rows > 0) {
        // Each column is asked for its sequence, and those without one answer NULL. The function
        // parses its first argument as an identifier, so the table is quoted, but takes the column
        // name literally. After setval with a maximum of 57 the next automatic number is 58.
        for (const QString& c : columns) {
            QSqlQuery seq(to);
            seq.prepare(QStringLiteral("SELECT pg_get_serial_sequence(?, ?)"));
            seq.addBindValue(quoted(table));
            seq.addBindValue(c);
            if (seq.exec() && seq.next() && !seq.value(0).isNull())
                run(to, QStringLiteral("SELECT setval('%1', (SELECT max(%2) FROM %3))")
                            .arg(seq.value(0).toString().replace(u'\'', QStringLiteral("''")),
                                 quoted(c), quoted(table)));
        }
    }
    // Counted on the connection that inserted, so the uncommitted rows are seen. A count that
    // cannot be read becomes -1, which never equals rows.
    QSqlQuery count = run(to, QStringLiteral("SELECT count(*) FROM ") + quoted(table));
    const qint64 stored = count.next() ? count.value(0).toLongLong() : -1;
    if (stored != rows)
        throw DbError(QStringLiteral("数据表“%1”复制后行数不符(读出 %2 行,写入后有 %3 行)")
                          .arg(table)
                          .arg(rows)
                          .arg(stored));
    return rows;
}

// Removes what CreateDatabase made at the target.
void removeTarget(const QString& target) {
    // Works as far as it can: results of the single removals are ignored, and a DbError from
    // connecting is swallowed so that the caller can rethrow the failure that led here.
    if (!IsServerLocation(target)) {
        QFile::remove(target);
        QFile::remove(target + QStringLiteral("-journal"));
        return;
    }
    try {
        Connection c(target);
        QSqlDatabase db = c.db();
        QSqlQuery drop(db);
        // Views go first, because PostgreSQL refuses to drop a table that a view depends on.
        for (const QString& v : SchemaViewNames())
            drop.exec(QStringLiteral("DROP VIEW IF EXISTS ") + quoted(v));
        for (const QString& t : SchemaTableNames())
            drop.exec(QStringLiteral("DROP TABLE IF EXISTS ") + quoted(t));
    } catch (const DbError&) {
        // The server is gone: nothing can be removed now.
    }
}

} // namespace

QList<CopiedTable> CopyDatabase(const QString& source, const QString& target) {
    // Compares absolute paths as text, so a symbolic link to the same file is not recognised here.
    // Server locations are left to the refusal in CreateDatabase.
    if (!IsServerLocation(source) && !IsServerLocation(target) &&
        QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath())
        throw DbError(QStringLiteral("源数据库和目标数据库是同一个"));
    Connection from(source);
    // Declared after its Connection and so destroyed before it, as removeDatabase requires; the
    // same holds for out and to below.
    QSqlDatabase in = from.db();
    for (const QString& t : SchemaTableNames())
        columnsOf(in, t); // a source without the layout is refused before anything is made

    // The tables must start empty, or the row count check in copyTable would fail.
    DatabaseOptions layoutOnly;
    layoutOnly.referenceData = false;
    CreateDatabase(target, layoutOnly); // refuses an existing file or layout
    QList<CopiedTable> copied;
    // CreateDatabase stays outside the try: when it refuses a target that already exists,
    // removeTarget must not delete that target.
    try {
        Connection to(target);
        QSqlDatabase out = to.db();
        Transaction tx(out);
        for (const QString& t : SchemaTableNames())
            copied.append({t, copyTable(in, out, t)});
        tx.commit();
    } catch (...) {
        removeTarget(target);
        throw;
    }
    return copied;
}
