#include "data/currentdb.h"

#include "data/backend.h"
#include "data/dberrortext.h"
#include "data/schema.h"
#include "data/serverdb.h"
#include "data/serverwatch.h"
#include "data/transaction.h"
#include "platform/dberror.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>

namespace {

QString nextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("orlevan-db-%1").arg(++counter);
}

// The instance installed with SetCurrentDb, and the one CurrentDb() answers: that one, or
// a workspace's.
std::unique_ptr<clsCurrentDb>& owned() {
    static std::unique_ptr<clsCurrentDb> db;
    return db;
}
clsCurrentDb* g_current = nullptr;

} // namespace

clsCurrentDb::clsCurrentDb(const QString& path) : m_connectionName(nextConnectionName()) {
    open(path);
}

clsCurrentDb::~clsCurrentDb() {
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

void clsCurrentDb::open(const QString& path) {
    m_path = path;
    m_openError.clear();
    m_backend = &DbBackend::ForLocation(path);
    if (path.isEmpty())
        return; // no location named: broken, no message
    // A file that another program holds locked right now is a database all the same: the
    // queries meet the lock in their turn (the wait for it is the user action's one wait).
    const DbOpenResult opened = m_backend->open(m_connectionName, path);
    if (!opened.opened()) {
        m_openError = opened.message.isEmpty() ? QStringLiteral("无法打开数据库") : opened.message;
        return;
    }
    // Held locked right now: the upgrade waits for the first use.
    if (opened.outcome == DbOpenResult::Outcome::Locked)
        m_upgradePending = true;
    else
        upgrade();
}

// A database of an earlier layout gets what this version writes to (the history) before
// anything is written; one that cannot be brought up to date is not used. A file nobody
// may write to is read as it is.
void clsCurrentDb::upgrade() {
    try {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (!m_backend->isReadOnly(db))
            UpgradeSchema(db);
    } catch (const DbError& e) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
        m_openError = QStringLiteral("无法为数据库添加历史记录表:%1").arg(e.text());
    }
}

bool clsCurrentDb::isOpen() const {
    return QSqlDatabase::contains(m_connectionName) &&
           QSqlDatabase::database(m_connectionName, false).isOpen();
}

QString clsCurrentDb::path() const {
    return m_path;
}

QSqlDatabase clsCurrentDb::database() const {
    // A server that went away since the last operation: this one connects again.
    if (m_openError.isEmpty() && QSqlDatabase::contains(m_connectionName)) {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (!m_backend->reconnect(db))
            throw DbError(ServerLostText);
        // Held locked while it opened: the upgrade comes before the first use, and a
        // lock still held is this use's failure.
        if (db.isOpen() && m_upgradePending) {
            if (!m_backend->isReadOnly(db))
                UpgradeSchema(db);
            m_upgradePending = false;
        }
        if (db.isOpen())
            return db;
    }
    if (!isOpen())
        throw DbError(m_openError);
    return QSqlDatabase::database(m_connectionName, false);
}

const DbBackend& clsCurrentDb::backend() const {
    return *m_backend;
}

std::unique_ptr<Recordset> clsCurrentDb::OpenRecordset(const QString& statement,
                                                       const QVariantList& params) {
    QString cleaned = statement.trimmed();
    cleaned.remove(QLatin1Char(';')); // everywhere, literals included; bound values keep theirs
    return std::make_unique<Recordset>(database(), cleaned, params);
}

std::unique_ptr<Recordset> clsCurrentDb::OpenXMl(const QString& statement,
                                                 const QVariantList& params) {
    return OpenRecordset(statement, params);
}

int clsCurrentDb::ExeSql(const QString& statement, const QVariantList& params) {
    const QSqlDatabase db = database();
    const ServerWait wait(db);
    QSqlQuery q(db);
    // A statement without values runs as it is: a server prepares no definitions.
    if (params.isEmpty()) {
        if (!q.exec(statement))
            throw DbError(FailedWriteText(db, q.lastError()));
        return q.numRowsAffected();
    }
    if (!q.prepare(statement))
        throw DbError(DbErrorText(q.lastError()));
    for (qsizetype i = 0; i < params.size(); ++i)
        q.bindValue(int(i), params[i]);
    if (!q.exec())
        throw DbError(FailedWriteText(db, q.lastError()));
    return q.numRowsAffected();
}

clsCurrentDb& CurrentDb() {
    if (!g_current)
        throw DbError(QStringLiteral("没有打开的数据库"));
    return *g_current;
}

void SetCurrentDb(std::unique_ptr<clsCurrentDb> db) {
    g_current = db.get();
    owned() = std::move(db);
}

void UseAsCurrentDb(clsCurrentDb* db) {
    g_current = db;
}

void CloseDb() {
    g_current = nullptr;
    owned().reset();
}

bool CurrentDbExists() {
    return g_current != nullptr;
}

bool CurrentDbIs(const clsCurrentDb* db) {
    return db && g_current == db;
}

QString DatabaseDescription() {
    return CurrentDbExists() ? DatabaseDescription(CurrentDb()) : QString();
}

QString DatabaseDescription(const clsCurrentDb& db) {
    QString location = db.path();
    if (DbBackend::ForLocation(location).isFile())
        return QDir::toNativeSeparators(location);
    // A server's location for people: never a password, whatever the location holds.
    static const QRegularExpression password(QStringLiteral("(://[^:/@]*):[^@/]*@"));
    location.replace(password, QStringLiteral("\\1@"));
    static const QRegularExpression keyword(QStringLiteral("password\\s*=\\s*\\S+"));
    return location.replace(keyword, QString()).simplified();
}
