// 历史记录 over the whole database (系统设置), driven through the real window on both back
// ends: the filters by table, user and local day narrow the grid as the stored UTC times
// say; 导出 writes the entries shown into a real workbook, read back cell by cell; the
// date boxes let a wheel rolled past them go by.

#include "users/frmhistory.h"

#include "data/history.h"
#include "support/backends.h"
#include "support/gestures.h"
#include "support/openedurls.h"
#include "support/parts.h"
#include "support/programdb.h"
#include "support/python.h"
#include "support/scripteddialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A time zone east of UTC, so that a local day and a UTC day differ (set before Qt reads
// the zone).
const bool ZoneSet = qputenv("TZ", "Asia/Shanghai");

// Entries as the program writes them, oldest first: time (UTC), user, action, table, key,
// name, column, old text/kind, new text/kind ("" kind: null).
struct Entry {
    const char* time;
    const char* user;
    const char* action;
    const char* table;
    qint64 key;
    const char* name;
    const char* column;
    const char* before;
    const char* beforeKind;
    const char* after;
    const char* afterKind;
};
const Entry Entries[] = {
    // 1: local 2026-03-01 18:00
    {"2026-03-01T10:00:00.000Z", "张工", "修改", "tbl织物性能", 1, "府绸", "F-1", "1.5", "real",
     "0.1", "real"},
    // 2: local 2026-03-02 01:30 (the UTC day before)
    {"2026-03-01T17:30:00.000Z", "李工", "类别判定", "tbl织物性能", 2, "纱卡", "类别", "", "", "3",
     "text"},
    // 3: local 2026-03-02 16:00
    {"2026-03-02T08:00:00.000Z", "张工", "新增", "tblProduct", 7, "A01 府绸", "编号", "", "", "A01",
     "text"},
    // 4: local 2026-03-02 23:59:59.999, the day's last moment
    {"2026-03-02T15:59:59.999Z", "李工", "修改", "tblProduct", 7, "A01 府绸", "说明", "a", "text",
     "=1+1", "text"},
    // 5: local 2026-03-03 10:00
    {"2026-03-03T02:00:00.000Z", "张工", "级别判定", "tbl线缝", 3, "s3", "客观类别", "2.5", "real",
     "4", "real"},
};

class HistoryDb : public ProgramDb {
public:
    HistoryDb() : ProgramDb(Setup{options(), true}) {
        for (const Entry& e : Entries) {
            const auto orNull = [](const char* text, const char* kind) {
                return *kind ? QVariant(QString::fromUtf8(text))
                             : QVariant(QMetaType(QMetaType::QString));
            };
            exec(QStringLiteral(
                     "INSERT INTO \"tbl历史记录\" (\"时间\", \"用户\", \"动作\", \"表名\", "
                     "\"记录键\", \"记录名称\", \"字段\", \"原值\", \"原值类型\", "
                     "\"新值\", \"新值类型\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {QString::fromUtf8(e.time), QString::fromUtf8(e.user), QString::fromUtf8(e.action),
                  QString::fromUtf8(e.table), qlonglong(e.key), QString::fromUtf8(e.name),
                  QString::fromUtf8(e.column), orNull(e.before, e.beforeKind),
                  orNull(e.beforeKind, e.beforeKind), orNull(e.after, e.afterKind),
                  orNull(e.afterKind, e.afterKind)});
        }
    }

private:
    static DatabaseOptions options() {
        DatabaseOptions o;
        o.referenceData = false;
        return o;
    }
};

// The grid's rows, every column as shown.
QStringList GridRows(const QTableView* grid) {
    QStringList rows;
    const QAbstractItemModel* m = grid->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << m->index(r, c).data().toString();
        rows << cells.join(u'|');
    }
    return rows;
}

// The rows of the given entries (numbered from 1) as the grid shows them, in local time.
QStringList Shown(const QList<int>& numbers) {
    QStringList rows;
    for (int n : numbers) {
        const Entry& e = Entries[n - 1];
        const QString local = QDateTime::fromString(QString::fromLatin1(e.time), Qt::ISODateWithMs)
                                  .toLocalTime()
                                  .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        rows << QStringList{local,
                            QString::fromUtf8(e.user),
                            QString::fromUtf8(e.action),
                            QString::fromUtf8(e.table),
                            QString::number(e.key) + u' ' + QString::fromUtf8(e.name),
                            QString::fromUtf8(e.column),
                            QString::fromUtf8(e.before),
                            QString::fromUtf8(e.after)}
                    .join(u'|');
    }
    return rows;
}

void Choose(QComboBox* list, const QString& text) {
    const int at = list->findText(text.isEmpty() ? AllEntriesText : text);
    QVERIFY2(at >= 0, qPrintable(text));
    list->setCurrentIndex(at);
}

// Reads the first worksheet back with openpyxl: each cell as [data type, value].
const char* ReadSheet = R"(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
rows = [[[c.data_type, c.value] for c in row] for row in ws.iter_rows()]
sys.stdout.write(json.dumps(rows, ensure_ascii=False))
)";

// Each row of the sheet as "type:value|type:value|…" (type s, n or f; a null as "n:-").
QStringList SheetRows(const QString& path) {
    QStringList out;
    for (const QJsonValue& row :
         QJsonDocument::fromJson(RunPython(ReadSheet, {path}).out).array()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray()) {
            const QJsonArray c = cell.toArray();
            const QJsonValue v = c[1];
            cells << c[0].toString() + u':' +
                         (v.isNull()     ? QStringLiteral("-")
                          : v.isString() ? v.toString()
                                         : QString::number(v.toDouble(), 'g', 17));
        }
        out << cells.join(u'|');
    }
    return out;
}

// A desktop of the test's own (xdg-mime's generic lookup) that knows one spreadsheet
// program, so that the export hands its file on (to OpenedUrls) rather than naming it.
class Desktop {
public:
    Desktop() {
        for (const char* name :
             {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
              "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "DISPLAY"})
            qunsetenv(name);
        const QDir dir(m_dir.path());
        dir.mkpath(QStringLiteral("data/applications"));
        dir.mkpath(QStringLiteral("config"));
        const QByteArray data = QFile::encodeName(dir.filePath(QStringLiteral("data")));
        const QByteArray config = QFile::encodeName(dir.filePath(QStringLiteral("config")));
        qputenv("XDG_DATA_HOME", data);
        qputenv("XDG_DATA_DIRS", data);
        qputenv("XDG_CONFIG_HOME", config);
        qputenv("XDG_CONFIG_DIRS", config);
        QFile f(dir.filePath(QStringLiteral("data/applications/sheet.desktop")));
        if (f.open(QIODevice::WriteOnly))
            f.write("[Desktop Entry]\nType=Application\nName=sheet\nExec=true %f\nMimeType="
                    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;\n");
    }

private:
    QTemporaryDir m_dir;
};

} // namespace

class TestFrmHistory : public QObject {
    Q_OBJECT

    QTemporaryDir m_temp; // the user's temporary folder, where the export goes
    Desktop m_desktop;

    std::unique_ptr<FrmHistory> open(const ProgramDb& db) {
        auto w = std::make_unique<FrmHistory>(db.workspace());
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            return nullptr;
        return w;
    }

private slots:
    void initTestCase_data() { AddBackendRows(); }
    void initTestCase() {
        QVERIFY(ZoneSet && m_temp.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    }
    void init() { UseBackendOfThisRow(); }

    void filters_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QDate>("from"); // null: no dates
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QList<int>>("shown"); // newest first
        QTest::newRow("everything") << ""
                                    << "" << QDate() << QDate() << QList<int>{5, 4, 3, 2, 1};
        QTest::newRow("one table") << "tbl织物性能"
                                   << "" << QDate() << QDate() << QList<int>{2, 1};
        QTest::newRow("one user") << ""
                                  << "李工" << QDate() << QDate() << QList<int>{4, 2};
        // The local day, whole: from 01:30 (the UTC day before) to its last millisecond.
        QTest::newRow("one local day")
            << ""
            << "" << QDate(2026, 3, 2) << QDate(2026, 3, 2) << QList<int>{4, 3, 2};
        QTest::newRow("table, user and days")
            << "tblProduct"
            << "张工" << QDate(2026, 3, 2) << QDate(2026, 3, 3) << QList<int>{3};
        QTest::newRow("a day without changes")
            << ""
            << "" << QDate(2026, 3, 4) << QDate(2026, 3, 9) << QList<int>{};
    }
    void filters() {
        QFETCH(QString, table);
        QFETCH(QString, user);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QList<int>, shown);
        HistoryDb db;
        ScopedScriptedDialogs dialogs;
        const auto w = open(db);
        QVERIFY(w);
        // The lists hold what the history names; the grid starts with everything.
        QCOMPARE(GridRows(PartOf<QTableView>(w, "grdHistory")), Shown({5, 4, 3, 2, 1}));
        QStringList tables;
        for (int i = 0; i < PartOf<QComboBox>(w, "cboTable")->count(); ++i)
            tables << PartOf<QComboBox>(w, "cboTable")->itemText(i);
        QCOMPARE(tables, (QStringList{AllEntriesText, "tblProduct", "tbl线缝", "tbl织物性能"}));

        Choose(PartOf<QComboBox>(w, "cboTable"), table);
        Choose(PartOf<QComboBox>(w, "cboUser"), user);
        QVERIFY(!PartOf<QDateEdit>(w, "dtpFrom")->isEnabled());
        if (from.isValid()) {
            QTest::mouseClick(PartOf<QCheckBox>(w, "chkDates"), Qt::LeftButton, {},
                              QPoint(8, PartOf<QCheckBox>(w, "chkDates")->height() / 2));
            QVERIFY(PartOf<QCheckBox>(w, "chkDates")->isChecked() &&
                    PartOf<QDateEdit>(w, "dtpFrom")->isEnabled());
            PartOf<QDateEdit>(w, "dtpFrom")->setDate(from);
            PartOf<QDateEdit>(w, "dtpTo")->setDate(to);
        }
        QTest::mouseClick(PartOf<QPushButton>(w, "cmdQuery"), Qt::LeftButton);
        QCOMPARE(GridRows(PartOf<QTableView>(w, "grdHistory")), Shown(shown));
        QVERIFY(dialogs->messages().isEmpty());
    }

    // 导出 writes the filtered entries as stored: UTC times, exact texts with their kinds,
    // the key a number, a text that looks like a formula still a text. The entries are
    // those the grid shows, though the boxes were changed afterwards without 查询.
    void exportWritesTheEntriesShown() {
        HistoryDb db;
        ScopedScriptedDialogs dialogs;
        OpenedUrls opened;
        const auto w = open(db);
        QVERIFY(w);
        Choose(PartOf<QComboBox>(w, "cboUser"), QStringLiteral("李工"));
        QTest::mouseClick(PartOf<QPushButton>(w, "cmdQuery"), Qt::LeftButton);
        QCOMPARE(GridRows(PartOf<QTableView>(w, "grdHistory")), Shown({4, 2}));
        Choose(PartOf<QComboBox>(w, "cboTable"), QStringLiteral("tbl线缝"));
        Choose(PartOf<QComboBox>(w, "cboUser"), QString());
        QCOMPARE(GridRows(PartOf<QTableView>(w, "grdHistory")), Shown({4, 2}));
        QTest::mouseClick(PartOf<QPushButton>(w, "cmdExport"), Qt::LeftButton);
        QVERIFY2(dialogs->messages().isEmpty(), qPrintable(dialogs->messages().join(u'/')));
        QCOMPARE(opened.urls.size(), 1);
        const QString path = opened.urls.at(0).toLocalFile();
        QVERIFY2(QFileInfo(path).fileName().startsWith(QStringLiteral("Orlevan-历史记录-")),
                 qPrintable(path));
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(m_temp.path()).absolutePath());
        const QStringList header{"s:ID",   "s:时间",     "s:用户",     "s:动作",
                                 "s:表名", "s:记录键",   "s:记录名称", "s:字段",
                                 "s:原值", "s:原值类型", "s:新值",     "s:新值类型"};
        QCOMPARE(SheetRows(path),
                 (QStringList{header.join(u'|'),
                              "n:4|s:2026-03-02T15:59:59.999Z|s:李工|s:修改|s:tblProduct|n:7|"
                              "s:A01 府绸|s:说明|s:a|s:text|s:=1+1|s:text",
                              "n:2|s:2026-03-01T17:30:00.000Z|s:李工|s:类别判定|s:tbl织物性能|n:2|"
                              "s:纱卡|s:类别|n:-|n:-|s:3|s:text"}));
        QFile::remove(path);
    }

    // A wheel rolled over a date box on the way down the window leaves its date alone and
    // gives it no focus; a box the user clicked into follows the wheel.
    void dateBoxesLetAPassingWheelGo_data() {
        QTest::addColumn<bool>("focused");
        QTest::newRow("not clicked: ignored") << false;
        QTest::newRow("with the focus: follows") << true;
    }
    void dateBoxesLetAPassingWheelGo() {
        QFETCH(bool, focused);
        HistoryDb db;
        ScopedScriptedDialogs dialogs;
        const auto w = open(db);
        QVERIFY(w);
        QTest::mouseClick(PartOf<QCheckBox>(w, "chkDates"), Qt::LeftButton, {},
                          QPoint(8, PartOf<QCheckBox>(w, "chkDates")->height() / 2));
        QVERIFY(PartOf<QDateEdit>(w, "dtpFrom")->isEnabled());
        for (QDateEdit* box : {PartOf<QDateEdit>(w, "dtpFrom"), PartOf<QDateEdit>(w, "dtpTo")}) {
            const QDate date(2026, 3, 2);
            box->setDate(date);
            if (focused)
                box->setFocus(Qt::MouseFocusReason);
            else
                PartOf<QTableView>(w, "grdHistory")->setFocus(Qt::OtherFocusReason);
            QCOMPARE(box->hasFocus(), focused);
            rollWheel(box, -1);
            rollWheel(box, -1);
            QCOMPARE(box->hasFocus(), focused);
            QCOMPARE(box->date() != date, focused);
        }
        QTest::mouseClick(PartOf<QPushButton>(w, "cmdQuery"), Qt::LeftButton);
        if (!focused)
            QCOMPARE(GridRows(PartOf<QTableView>(w, "grdHistory")), Shown({4, 3, 2}));
    }

    // The window opens with the focus on its grid: a wheel rolled over the lists before
    // the user clicked one leaves the filter as it was.
    void listsLetAWheelGoBeforeTheyAreClicked() {
        HistoryDb db;
        ScopedScriptedDialogs dialogs;
        const auto w = open(db);
        QVERIFY(w);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QCOMPARE(QApplication::focusWidget(), PartOf<QTableView>(w, "grdHistory"));
        for (QComboBox* list :
             {PartOf<QComboBox>(w, "cboTable"), PartOf<QComboBox>(w, "cboUser")}) {
            rollWheel(list, -1);
            QCOMPARE(list->currentIndex(), 0);
        }
    }
};

QTEST_MAIN(TestFrmHistory)
#include "support/moc_openedurls.cpp"
#include "tst_frmhistory.moc"
