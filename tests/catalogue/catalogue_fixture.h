#pragma once

// A temporary program folder with a fresh database (the program's own layout, no rows; a
// server database when the row runs on the server)
// installed as CurrentDb, an image folder "tu", and helpers to fill and read tables.

#include "data/currentdb.h"
#include "data/ini.h"
#include "data/schema.h"
#include "data/serverdb.h"
#include "data/session.h"
#include "support/openedurls.h"
#include "support/backends.h"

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

struct CatalogueDb {
    QTemporaryDir dir;
    QString path;

    CatalogueDb() {
        DatabaseOptions options;
        options.referenceData = false;
        path = NewTestDatabase(dir.path(), options);
        SetCurrentDb(std::make_unique<clsCurrentDb>(path));
        SetAppDirForTesting(dir.path() + QLatin1Char('/'));
        QDir(dir.path()).mkdir(QStringLiteral("tu"));
    }
    ~CatalogueDb() {
        CloseDb();
        SetAppDirForTesting(QString());
    }
    CatalogueDb(const CatalogueDb&) = delete;
    CatalogueDb& operator=(const CatalogueDb&) = delete;

    QString tu() const { return dir.filePath(QStringLiteral("tu")); }

    void exec(const QString& sql, const QVariantList& params = {}) {
        CurrentDb().ExeSql(sql, params);
    }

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
            quoted << QLatin1Char('"') + c + QLatin1Char('"');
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
};

// The user goes to another program and comes back: the application as a whole is
// deactivated and activated again, as the platform reports it.
inline void SwitchToAnotherProgramAndBack() {
    QEvent away(QEvent::ApplicationDeactivate);
    QCoreApplication::sendEvent(qApp, &away);
    QEvent back(QEvent::ApplicationActivate);
    QCoreApplication::sendEvent(qApp, &back);
}

// A desktop of the test's own with a program for .xlsx files (xdg-mime's generic
// lookup), so that the export goes on to open its sheet. The environment is restored.
class SpreadsheetDesktop {
public:
    SpreadsheetDesktop() {
        for (const char* name : DesktopNames) {
            save(name);
            qunsetenv(name);
        }
        QDir(m_dir.path()).mkpath(QStringLiteral("applications"));
        QFile f(m_dir.filePath(QStringLiteral("applications/sheet.desktop")));
        if (!f.open(QIODevice::WriteOnly))
            qFatal("could not write a desktop file");
        f.write("[Desktop Entry]\nType=Application\nName=Sheet\nExec=true %f\n"
                "MimeType=application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;\n");
        f.close();
        for (const char* name : DirNames) {
            save(name);
            qputenv(name, QFile::encodeName(m_dir.path()));
        }
    }
    ~SpreadsheetDesktop() {
        for (const Saved& s : m_saved) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }
    SpreadsheetDesktop(const SpreadsheetDesktop&) = delete;
    SpreadsheetDesktop& operator=(const SpreadsheetDesktop&) = delete;

private:
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    };
    // What tells xdg-mime which desktop it runs on, and where it looks for programs.
    static constexpr const char* DesktopNames[] = {"XDG_CURRENT_DESKTOP",
                                                   "DESKTOP_SESSION",
                                                   "KDE_FULL_SESSION",
                                                   "KDE_SESSION_VERSION",
                                                   "GNOME_DESKTOP_SESSION_ID",
                                                   "MATE_DESKTOP_SESSION_ID",
                                                   "DISPLAY"};
    static constexpr const char* DirNames[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME",
                                               "XDG_CONFIG_DIRS"};
    void save(const char* name) {
        m_saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    }

    QTemporaryDir m_dir;
    std::vector<Saved> m_saved;
};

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
