#pragma once

#include <QSqlDatabase>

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
