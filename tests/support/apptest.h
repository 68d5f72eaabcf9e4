#pragma once

// A temporary program folder with a SQLite database made by the program's own schema
// code, the connection of a workspace (support/programdb.h), and the settings file in the
// same folder.

#include "app/mdifrm.h"
#include "data/workspace.h"
#include "support/programdb.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

class TestFolder : public ProgramDb {
public:
    explicit TestFolder(const QString& adminPassword = QStringLiteral("secret"),
                        bool referenceData = false)
        : ProgramDb(Setup{options(adminPassword, referenceData), true, true, Backend::SQLite}) {}

    QString dbPath() const { return path(); }
    QString iniPath() const { return QDir(folder()).filePath(QStringLiteral("UserDefault.ini")); }
    QString iniText() const {
        QFile f(iniPath());
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(f.readAll());
    }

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

    // A column in row order, a null as the empty text.
    QStringList column(const QString& table, const QString& column) const {
        QSqlQuery q =
            exec(QStringLiteral("SELECT \"%1\" FROM \"%2\" ORDER BY rowid").arg(column, table));
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

private:
    static DatabaseOptions options(const QString& adminPassword, bool referenceData) {
        DatabaseOptions o;
        o.referenceData = referenceData;
        o.adminPassword = adminPassword;
        return o;
    }
};

// Deletes the main window, and the workspace it works in when a login made that one (a
// login's workspace lives as long as the application otherwise).
inline void DeleteMainWindow() {
    MdiFrm* main = MainWindow();
    if (!main)
        return;
    Workspace* workspace = &main->workspace();
    delete main;
    if (workspace->parent() == QCoreApplication::instance())
        delete workspace;
}
