#pragma once

// A temporary program folder with a fresh database (the program's own layout, no rows; a
// server database when the row runs on the server)
// installed as CurrentDb, an image folder "tu", and helpers to fill and read tables.

#include "data/backend.h"
#include "data/currentdb.h"
#include "data/ini.h"
#include "data/schema.h"
#include "data/serverdb.h"
#include "data/session.h"
#include "support/backends.h"
#include "support/desktopprograms.h"
#include "support/openedurls.h"
#include "support/programdb.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSize>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>
#include <QtTest>
#include <vector>

// The program database of the catalogue tests: the layout without rows, installed as
// CurrentDb, its folder the program folder with an image folder tu.
class CatalogueDb : public ProgramDb {
public:
    CatalogueDb() : ProgramDb(Setup{layoutOnly(), true, true}) {
        QDir(folder()).mkdir(QStringLiteral("tu"));
    }

    QString tu() const { return QDir(folder()).filePath(QStringLiteral("tu")); }

    void addClass(const QVariant& id, const QVariant& name) {
        exec(QStringLiteral("insert into \"tblClass\" (\"id\", \"原料名称\") values (?, ?)"),
             {id, name});
    }
    void addSubject(const QVariant& id, const QVariant& name) {
        exec(QStringLiteral("insert into \"tblSubject\" (\"id\", \"组织\") values (?, ?)"),
             {id, name});
    }
    void addProduct(const QVariant& id, const QVariant& number, const QVariant& name,
                    const QVariant& file = QVariant(), const QVariant& note = QVariant(),
                    const QVariant& classId = QVariant(), const QVariant& subjectId = QVariant()) {
        exec(QStringLiteral("insert into \"tblProduct\" (\"id\", \"编号\", \"名字\", \"文件\", "
                            "\"说明\", \"ClassID\", \"SubjectID\") values (?, ?, ?, ?, ?, ?, ?)"),
             {id, number, name, file, note, classId, subjectId});
    }

    // Every row of a table in stored order, the given columns joined by "|" (null: "∅").
    QStringList rows(const QString& table, const QStringList& columns) {
        QStringList quoted;
        for (const QString& c : columns)
            quoted << quote(c);
        QSqlQuery q(CurrentDb().database());
        const bool ok = q.exec(QStringLiteral("select %1 from \"%2\" order by %3")
                                   .arg(quoted.join(QLatin1Char(',')), table,
                                        RowIdentity(CurrentDb().database(), table)));
        if (!ok)
            qFatal("query failed");
        QStringList out;
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < columns.size(); ++i)
                cells << (q.value(i).isNull() ? QStringLiteral("∅") : q.value(i).toString());
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }

private:
    static DatabaseOptions layoutOnly() {
        DatabaseOptions options;
        options.referenceData = false;
        return options;
    }
};

// The user goes to another program and comes back: the application as a whole is
// deactivated and activated again, as the platform reports it.
inline void SwitchToAnotherProgramAndBack() {
    QEvent away(QEvent::ApplicationDeactivate);
    QCoreApplication::sendEvent(qApp, &away);
    QEvent back(QEvent::ApplicationActivate);
    QCoreApplication::sendEvent(qApp, &back);
}

// A form inside an MDI area, as the main window shows it: shown, active, and closed
// with its sub-window.
template <class Form> struct MdiHost {
    QMdiArea area;
    QPointer<Form> w;
    QPointer<QMdiSubWindow> sub;

    MdiHost(Form* form, QSize size) {
        area.resize(size);
        w = form;
        sub = area.addSubWindow(w);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        area.show();
        sub->show();
        area.setActiveSubWindow(sub);
    }
};
