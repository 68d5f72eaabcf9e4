#pragma once

// What the SQLite sides share: errors as Qt's driver reports them, a prepared statement
// owned until it is finalized, the connection's handle. Internal to src/data.

#include "data/dberrortext.h"
#include "data/sqlitebackend.h"
#include "platform/dberror.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QString>
#include <sqlite3.h>

namespace sqlitecall {

// The error as Qt's own SQLite driver reports it, so that DbErrorText explains it alike.
[[noreturn]] inline void Fail(sqlite3* db) {
    throw DbError(DbErrorText(QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(db)),
                                        QSqlError::StatementError,
                                        QString::number(sqlite3_extended_errcode(db)))));
}

// The identifier quoted as the SQLite back end quotes it.
inline QString Name(const QString& identifier) {
    return SqliteBackend().quote(identifier);
}

class Statement {
public:
    // One statement only, as Qt's driver insists: text after it is refused.
    Statement(sqlite3* db, const QString& sql) : m_db(db) {
        const QByteArray utf8 = sql.toUtf8();
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_stmt, &tail) != SQLITE_OK)
            Fail(db);
        if (tail && !QByteArray(tail).trimmed().isEmpty()) {
            sqlite3_finalize(m_stmt);
            throw DbError(QStringLiteral("一次只能执行一条语句"));
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return m_stmt; }
    // True on a row, false when done.
    bool step() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        Fail(m_db);
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// A text cell read as Qt's driver gives it (a QString) and converted the same way.
inline QString TextOf(sqlite3_stmt* s, int i) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return QString::fromUtf8(text, sqlite3_column_bytes(s, i));
}

// The handle of a Qt SQLite connection. Throws DbError when there is none.
inline sqlite3* HandleOf(const QSqlDatabase& db) {
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw DbError(QStringLiteral("无法取得数据库连接的句柄"));
    sqlite3* h = *static_cast<sqlite3* const*>(handle.constData());
    if (!h)
        throw DbError(QStringLiteral("数据库没有打开"));
    return h;
}

// Holds the connection's mutex for a stretch of reading, which makes the values of
// sqlite3_column_value protected ones; let go of around calls out.
class HeldMutex {
public:
    explicit HeldMutex(sqlite3* db) : m_mutex(sqlite3_db_mutex(db)) {
        sqlite3_mutex_enter(m_mutex);
    }
    ~HeldMutex() { sqlite3_mutex_leave(m_mutex); }
    HeldMutex(const HeldMutex&) = delete;
    HeldMutex& operator=(const HeldMutex&) = delete;
    template <class F> void without(F&& f) {
        sqlite3_mutex_leave(m_mutex);
        struct Again {
            sqlite3_mutex* m;
            ~Again() { sqlite3_mutex_enter(m); }
        } again{m_mutex};
        f();
    }

private:
    sqlite3_mutex* m_mutex;
};

} // namespace sqlitecall
