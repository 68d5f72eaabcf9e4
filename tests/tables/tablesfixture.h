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
#include "support/backends.h"
#include "support/gestures.h"
#include "support/programdb.h"
#include "support/scripteddialogs.h"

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

// The program database of the window tests: a workspace's, its folder the program
// folder, nobody logged in.
class TablesDb : public ProgramDb {
public:
    explicit TablesDb(bool referenceData = false)
        : ProgramDb(Setup{options(referenceData), true, true}) {}

private:
    static DatabaseOptions options(bool referenceData) {
        DatabaseOptions o;
        o.referenceData = referenceData;
        return o;
    }
};

// A 规格 row of the given 面料名称 and 幅宽.
inline void addParticulars(const TablesDb& db, const QVariant& name, const QString& width) {
    db.exec(QStringLiteral("INSERT INTO \"tbl面料规格\" (\"面料名称\", \"幅宽\") VALUES (?, ?)"),
            {name, width});
}

// A new window of type W in the workspace, shown and exposed.
template <class W> std::unique_ptr<W> openShown(Workspace& workspace) {
    auto w = std::make_unique<W>(workspace);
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
