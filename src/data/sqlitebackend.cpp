#include "data/sqlitebackend.h"

#include "data/dberrortext.h"
#include "data/lockwait.h"
#include "data/sqlitebulktable.h"
#include "data/sqlitecall.h"
#include "platform/dberror.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace {

const QString Driver = QStringLiteral("QSQLITE");

// A SQLite URI for the file that opens it read-write without ever creating it.
QString uriFor(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    return QStringLiteral("file:") +
           QString::fromLatin1(QUrl::toPercentEncoding(absolute, QByteArrayLiteral("/"))) +
           QStringLiteral("?mode=rw");
}

QSqlQuery forward(const QSqlDatabase& db) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    return q;
}

class Sqlite final : public DbBackend {
public:
    DbOpenResult open(const QString& connectionName, const QString& location) const override {
        DbOpenResult out;
        if (!QFileInfo(location).isFile()) {
            out.outcome = DbOpenResult::Outcome::Missing;
            out.message = QStringLiteral("找不到数据库文件“%1”").arg(location);
            return out;
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(Driver, connectionName);
            db.setDatabaseName(uriFor(location));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
            if (!db.open()) {
                out.outcome = DbOpenResult::Outcome::OpenFailed;
                out.message = DbErrorText(db.lastError());
            } else {
                InstallLockWait(db);
                // Opening is lazy in SQLite: reading the schema shows whether it is a
                // database. A file that another program holds locked right now is a
                // database all the same: the connection stays, and the caller decides.
                QSqlQuery q(db);
                if (!q.exec(QStringLiteral("PRAGMA schema_version")) || !q.next()) {
                    out.outcome = IsDbLocked(q.lastError()) ? DbOpenResult::Outcome::Locked
                                                            : DbOpenResult::Outcome::NotDatabase;
                    out.message = DbErrorText(q.lastError());
                } else if (!q.exec(QStringLiteral("PRAGMA foreign_keys = OFF"))) {
                    out.outcome = DbOpenResult::Outcome::NotDatabase;
                    out.message = DbErrorText(q.lastError());
                }
            }
            if (!out.opened())
                db.close();
        }
        if (!out.opened())
            QSqlDatabase::removeDatabase(connectionName);
        return out;
    }

    bool reconnect(QSqlDatabase&) const override { return true; }
    bool plausible(const QString& location) const override {
        return !location.isEmpty() && QFileInfo(location).isFile();
    }
    QString canonical(const QString& location) const override {
        return QFileInfo(location).absoluteFilePath();
    }
    bool isFile() const override { return true; }

    // Backquotes, not double quotes: SQLite reads a double-quoted name that matches no
    // column as a string literal, which would turn a missing column into a column of texts.
    QString quote(const QString& identifier) const override {
        return QLatin1Char('`') + QString(identifier).replace(u'`', QStringLiteral("``")) +
               QLatin1Char('`');
    }
    QString nullSafeEquals(const QString& lhs) const override {
        return lhs + QStringLiteral(" IS ?");
    }
    QString storedBytesEqual(const QString& lhs) const override {
        return QStringLiteral("CAST(%1 AS BLOB) IS ?").arg(lhs);
    }
    QVariant flagValue(const QVariant& v) const override { return v; }
    bool keepsFractionsInIntegers() const override { return true; }

    qint64 insertRow(QSqlDatabase& db, const QString& table, const QStringList& columns,
                     const QVariantList& values, const QString&) const override {
        QSqlQuery q(db);
        if (!q.prepare(InsertStatement(*this, table, columns)))
            throw DbError(DbErrorText(q.lastError()));
        for (qsizetype i = 0; i < values.size(); ++i)
            q.bindValue(int(i), values[i]);
        if (!q.exec())
            throw DbError(DbErrorText(q.lastError()));
        return q.lastInsertId().toLongLong();
    }

    std::optional<SqliteRows> readRows(const QSqlDatabase& db, const QString& sql,
                                       const QVariantList& params, bool firstIsKey,
                                       WorkProgress* progress) const override {
        return ReadSqliteRows(db, sql, params, firstIsKey, progress);
    }

    // A table (not a view, not WITHOUT ROWID) has its rowid, under whichever of its names
    // no column shadows; an INTEGER PRIMARY KEY column is the rowid itself.
    DbTable describe(const QSqlDatabase& db, const QString& table) const override {
        DbTable out;
        out.name = table;
        QSqlQuery info = forward(db);
        info.prepare(QStringLiteral("SELECT type, sql FROM sqlite_master WHERE name = ? COLLATE "
                                    "NOCASE AND type IN ('table', 'view')"));
        info.addBindValue(table);
        if (!info.exec() || !info.next())
            return out;
        static const QRegularExpression withoutRowid(QStringLiteral("without\\s+rowid"),
                                                     QRegularExpression::CaseInsensitiveOption);
        const bool isTable = info.value(0).toString() == QLatin1String("table");
        out.kind = isTable ? DbTable::Kind::Table : DbTable::Kind::View;
        const bool hasRowid = isTable && !withoutRowid.match(info.value(1).toString()).hasMatch();
        info.finish();

        QSqlQuery ti = forward(db);
        if (!ti.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quote(table))))
            throw DbError(DbErrorText(ti.lastError()));
        QStringList names;
        QStringList keys;
        QString keyType;
        while (ti.next()) {
            const DbColumn c{ti.value(1).toString(), ti.value(2).toString(),
                             ti.value(5).toInt() > 0};
            out.columns.append(c);
            names << c.name;
            if (c.key) {
                keys << c.name;
                keyType = c.type;
            }
        }
        if (!hasRowid)
            return out;
        for (const char* candidate : {"rowid", "_rowid_", "oid"}) {
            if (!names.contains(QLatin1String(candidate), Qt::CaseInsensitive)) {
                out.rowIdentity = QLatin1String(candidate);
                break;
            }
        }
        if (keys.size() == 1 && keyType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
            out.identityColumn = keys.front();
        return out;
    }

    QString rowIdentity(const QSqlDatabase&, const QString&) const override {
        return QStringLiteral("rowid");
    }

    std::unique_ptr<BulkTable> bulkTable(const QSqlDatabase& db) const override {
        return MakeSqliteBulkTable(db);
    }

    // Auto numbers are INTEGER PRIMARY KEY: the key is the rowid, so VACUUM keeps row
    // identities and new rows get the next number.
    QString columnType(LayoutType type) const override {
        switch (type) {
        case LayoutType::AutoNumber:
            return QStringLiteral("INTEGER PRIMARY KEY");
        case LayoutType::Real:
            return QStringLiteral("REAL");
        case LayoutType::Integer:
        case LayoutType::BigInteger:
            return QStringLiteral("INTEGER");
        case LayoutType::YesNo:
            return QStringLiteral("BOOLEAN");
        case LayoutType::Text:
            break;
        }
        return QStringLiteral("TEXT");
    }

    QString hiddenKeyDefinition() const override { return {}; }

    bool inTransaction(const QSqlDatabase& db) const override {
        return !sqlite3_get_autocommit(sqlitecall::HandleOf(db));
    }
    bool isReadOnly(const QSqlDatabase& db) const override {
        return sqlite3_db_readonly(sqlitecall::HandleOf(db), "main") == 1;
    }
    QString lockRowsClause() const override { return {}; }
    // The first read takes the file's read lock, held to the end of the transaction.
    void beginSnapshot(QSqlDatabase& db) const override {
        if (!db.transaction())
            throw DbError(DbErrorText(db.lastError()));
    }

    // A new file is always empty.
    void requireNoLayout(QSqlDatabase&) const override {}

    // The version is kept in PRAGMA user_version.
    int schemaVersion(QSqlDatabase& db) const override {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
            throw DbError(DbErrorText(q.lastError()));
        return q.value(0).toInt();
    }
    void setSchemaVersion(QSqlDatabase& db, int version) const override {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)))
            throw DbError(DbErrorText(q.lastError()));
    }

    // An INTEGER PRIMARY KEY goes on after the largest of its own.
    void continueAutoNumbers(QSqlDatabase&, const QString&, const QStringList&) const override {}

    bool claimNew(const QString& location) const override {
        if (QFileInfo::exists(location) || QFileInfo(location).isSymLink())
            throw DbError(QStringLiteral("%1 已经存在,未作改动").arg(location));
        // Claim the name first, so that no other file appears there meanwhile.
        QFile claim(location);
        if (!claim.open(QIODevice::NewOnly | QIODevice::WriteOnly))
            throw DbError(QStringLiteral("无法创建 %1(%2)").arg(location, claim.errorString()));
        return true;
    }

    bool storesNulInText() const override { return true; }
    bool keepsGivenIdsUnique() const override { return false; }

    // A write that changes nothing takes the file's write lock before anything is read
    // (a transaction that read first could not wait for it).
    void lockForAdding(QSqlDatabase& db, const QString& table,
                       const QString& idColumn) const override {
        QSqlQuery q(db);
        if (!q.exec(
                QStringLiteral("UPDATE %1 SET %2 = %2 WHERE 0").arg(quote(table), quote(idColumn))))
            throw DbError(DbErrorText(q.lastError()));
    }

    void discard(const QString& location) const override {
        QFile::remove(location);
        QFile::remove(location + QStringLiteral("-journal"));
    }
};

} // namespace

const DbBackend& SqliteBackend() {
    static const Sqlite backend;
    return backend;
}
