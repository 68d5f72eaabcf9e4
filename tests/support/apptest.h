/*
 * Gives a test a fresh database and direct SQL access to it. The constructor creates the file,
 * then points the program's global application folder and current database at it; the destructor
 * resets both. The helpers use CurrentDb's own connection, so they see what the tested code wrote
 * there. Since that state is global, two TestFolder objects must not overlap: the first to go
 * would clear the database for both.
 */
#pragma once

// A temporary program folder with a database made by the program's own schema code,
// installed as CurrentDb, and the settings file in the same folder.

#include "data/currentdb.h"
#include "data/ini.h"
#include "data/schema.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class TestFolder {
public:
    explicit TestFolder(const QString& adminPassword = QStringLiteral("secret"),
                        bool referenceData = false) {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("Data.db"));
        DatabaseOptions options;
        options.referenceData = referenceData;
        options.adminPassword = adminPassword;
        CreateDatabase(m_path, options);
        SetAppDirForTesting(m_dir.path());
        SetCurrentDb(std::make_unique<clsCurrentDb>(m_path));
    }
    // Runs before the members are destroyed, so CurrentDb lets go of the file before m_dir deletes
    // the folder.
    ~TestFolder() {
        SetCurrentDb(nullptr);
        SetAppDirForTesting(QString());
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    QString folder() const { return m_dir.path(); }
    QString dbPath() const { return m_path; }
    QString iniPath() const { return m_dir.filePath(QStringLiteral("UserDefault.ini")); }
    QString iniText() const {
        QFile f(iniPath());
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(f.readAll());
    }

    QSqlDatabase db() const { return CurrentDb().database(); }

    // Runs a statement with bound values; fails the test on error.
    QSqlQuery exec(const QString& sql, const QVariantList& params = {}) const {
        // Values are bound in order to the ? marks. qFatal ends the whole test program, not just
        // the current test.
        QSqlQuery q(db());
        if (!q.prepare(sql))
            qFatal("prepare failed: %s", qPrintable(q.lastError().text()));
        for (const QVariant& p : params)
            q.addBindValue(p);
        if (!q.exec())
            qFatal("exec failed: %s", qPrintable(q.lastError().text()));
        return q;
    }

    // Sorting by rowid makes the order predictable; a NULL comes back as an empty string.
    QStringList column(const QString& table, const QString& column) const {
        QSqlQuery q =
            exec(QStringLiteral("SELECT \"%1\" FROM \"%2\" ORDER BY rowid").arg(column, table));
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};
