#pragma once

// A database of performance records for the benchmarks over the performance window:
// every measurement filled, a workspace's connection for as long as it lives.

#include "data/currentdb.h"
#include "data/ini.h"
#include "data/schema.h"
#include "data/transaction.h"
#include "data/workspace.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <memory>

namespace bench {

inline void fill(QSqlDatabase db, int rows) {
    Transaction t(db);
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO \"tbl织物性能\" (\"名称\", \"F-1\", \"F-2\", \"B-1\", \"B-2\", \"C-1\", "
        "\"C-2\", \"E100-1\", \"E100-2\", \"E20-1\", \"E20-2\", \"E5-1\", \"E5-2\", \"EB5\", "
        "\"G\", \"ST\", \"W\", \"类别\") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    for (int i = 0; i < rows; ++i) {
        q.addBindValue(QStringLiteral("面料%1").arg(i));
        // The integer remainder comes before the division, so values run from 0.5 to 10.49: row 0
        // gives 0.5, then 0.81 for the next column.
        for (int c = 0; c < 16; ++c)
            q.addBindValue(0.5 + (i * 17 + c * 31) % 1000 / 100.0);
        q.addBindValue(QString::number(1 + i % 7));
        if (!q.exec())
            qFatal("insert failed");
    }
    t.commit();
}

struct PerformanceDb {
    QTemporaryDir dir;
    explicit PerformanceDb(int rows) {
        const QString path = dir.filePath(QStringLiteral("Data.db"));
        DatabaseOptions options;
        options.referenceData = false;
        CreateDatabase(path, options);
        SetAppDirForTesting(dir.path());
        workspace = std::make_unique<Workspace>(std::make_unique<clsCurrentDb>(path));
        fill(workspace->db().database(), rows);
    }
    std::unique_ptr<Workspace> workspace; // the windows' (nobody logged in)
};

} // namespace bench
