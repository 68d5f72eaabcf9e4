#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>
#include <QtTest>

// Runs a statement with bound values on db; a failure fails the test. One without values
// runs as it stands (a server does not prepare definitions).
inline void ExecOrFail(const QSqlDatabase& db, const QString& sql,
                       const QVariantList& params = {}) {
    QSqlQuery q(db);
    if (params.isEmpty()) {
        QVERIFY2(q.exec(sql), qPrintable(q.lastError().text() + QStringLiteral(": ") + sql));
        return;
    }
    QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params[i]);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text() + QStringLiteral(": ") + sql));
}
