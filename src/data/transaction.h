#pragma once

#include "platform/dberror.h"

#include <QSqlDatabase>
#include <QString>

class QSqlError;

// Rolls back unless commit() was called: every write that must be whole runs inside one.
// begin throws DbError when the transaction cannot be started; commit throws when the
// commit fails (the transaction is then rolled back).
class Transaction {
public:
    explicit Transaction(QSqlDatabase db);
    ~Transaction();
    void commit();

    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    QSqlDatabase m_db;
    bool m_done = false;
};

// Whether a Transaction is open on the connection (a lost one is then not reopened: the
// writes made in it before the loss would be gone without a word).
bool InTransaction(const QSqlDatabase& db);

// The message of a write statement that failed. A server connection lost after the
// statement was sent leaves its outcome unknown when no transaction holds it: the server
// may have stored it all the same (ServerUnknownOutcomeText, serverdb.h). Inside a
// transaction, or for any other failure, the database's error explained (DbErrorText).
QString FailedWriteText(const QSqlDatabase& db, const QSqlError& error);
// Whether FailedWriteText says that the outcome is unknown.
bool IsUnknownOutcome(const QSqlDatabase& db, const QSqlError& error);

// A write whose outcome is unknown: the caller must not send it again (an add would be
// stored twice).
class UnknownWriteOutcome : public DbError {
public:
    using DbError::DbError;
};
// Throws the failure of a write statement with FailedWriteText: UnknownWriteOutcome when
// the outcome is unknown, else DbError.
[[noreturn]] void ThrowFailedWrite(const QSqlDatabase& db, const QSqlError& error);
