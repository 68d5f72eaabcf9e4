#pragma once

// A temporary program folder and a database made by the program's own schema code (a file
// there, or a server database when the row runs on the server), installed as CurrentDb; helpers to
// type text, press keys and drive modal windows.

#include "data/backend.h"
#include "data/currentdb.h"
#include "data/ini.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "data/serverdb.h"
#include "data/session.h"
#include "platform/dialogs.h"
#include "support/backends.h"
#include "support/gestures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

class TablesDb {
public:
    explicit TablesDb(bool referenceData = false) {
        if (!m_dir.isValid())
            qFatal("no temporary folder");
        DatabaseOptions options;
        options.referenceData = referenceData;
        m_path = NewTestDatabase(m_dir.path(), options);
        SetAppDirForTesting(m_dir.path());
        SetCurrentDb(std::make_unique<clsCurrentDb>(m_path));
        ResetSession();
    }
    ~TablesDb() {
        SetCurrentDb(nullptr);
        SetAppDirForTesting(QString());
        ResetSession();
    }
    TablesDb(const TablesDb&) = delete;
    TablesDb& operator=(const TablesDb&) = delete;

    QString folder() const { return m_dir.path(); }
    QString path() const { return m_path; }
    QSqlDatabase db() const { return CurrentDb().database(); }

    // Runs a statement with bound values; aborts the test program on error.
    QSqlQuery exec(const QString& sql, const QVariantList& params = {}) const {
        QSqlQuery q(db());
        if (!q.prepare(sql))
            qFatal("prepare failed: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        for (const QVariant& p : params)
            q.addBindValue(p);
        if (!q.exec())
            qFatal("exec failed: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return q;
    }
    QVariant scalar(const QString& sql, const QVariantList& params = {}) const {
        QSqlQuery q = exec(sql, params);
        return q.next() ? q.value(0) : QVariant();
    }
    int count(const QString& table) const {
        return scalar(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)).toInt();
    }
    // One column of a table in row order, as text ("<null>" for a missing value; a yes/no
    // as 1 or 0 on either back end).
    QStringList column(const QString& table, const QString& column) const {
        QSqlQuery q = exec(QStringLiteral("SELECT \"%1\" FROM \"%2\" ORDER BY %3")
                               .arg(column, table, RowIdentity(db(), table)));
        QStringList out;
        while (q.next())
            out << (q.value(0).isNull()                      ? QStringLiteral("<null>")
                    : q.value(0).typeId() == QMetaType::Bool ? QString::number(q.value(0).toInt())
                                                             : q.value(0).toString());
        return out;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// A new window of type W, shown and exposed.
template <class W> std::unique_ptr<W> openShown() {
    auto w = std::make_unique<W>();
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("window not exposed");
    return w;
}

// The rows of a recordset's column from the first row on (the position is moved).
inline QStringList columnOf(Recordset& rs, const QString& column) {
    QStringList out;
    for (int row = 0; row < rs.RecordCount(); ++row)
        out << rs.valueAt(row, rs.fieldIndex(column)).toString();
    return out;
}

// The column captions of a grid that are cut off: narrower sections than their text.
inline QStringList clippedHeaders(const QTableView* grid) {
    const QHeaderView* header = grid->horizontalHeader();
    const QAbstractItemModel* model = grid->model();
    QStringList out;
    for (int i = 0; model && i < model->columnCount(); ++i) {
        const QString text = model->headerData(i, Qt::Horizontal).toString();
        if (header->sectionSize(i) < header->fontMetrics().horizontalAdvance(text))
            out << text;
    }
    return out;
}

// Runs f on the first visible top-level window of type T as soon as one appears (a
// modal window's own event loop runs the timer); f should close it. Returns a flag that
// tells whether f ran.
template <class T>
std::shared_ptr<bool> whenShown(std::function<void(T*)> f, int timeoutMs = 5000) {
    auto ran = std::make_shared<bool>(false);
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, f, ran, clock, timeoutMs] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) {
                timer->stop();
                timer->deleteLater();
                *ran = true;
                f(t);
                return;
            }
        }
        if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
    return ran;
}
