// 历史记录 of the record windows and of fabric entry, driven through the real windows on
// both back ends: the grid of the current record's history, 恢复此值 for levels 1 and 2
// (written back as a new edit, recorded as 恢复, refused when the value changed meanwhile),
// none for level 3.

#include "tablesfixture.h"

#include "support/gestures.h"

#include "catalogue/frmproduct.h"
#include "data/history.h"
#include "data/session.h"
#include "forms/historydialog.h"
#include "platform/dialogs.h"
#include "support/parts.h"
#include "tables/frmtblperformance.h"

#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <functional>

namespace {

const QString Perf = QStringLiteral("tbl织物性能");

// Runs what while the next history dialog is open, then closes it.
void WhileHistoryOpen(const std::function<void(HistoryDialog*)>& what) {
    QTimer::singleShot(0, [what] {
        auto* dialog = qobject_cast<HistoryDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            qWarning("no history dialog open");
            return;
        }
        what(dialog);
        dialog->reject();
    });
}

QStringList GridRows(const QTableView* grid) {
    QStringList rows;
    const QAbstractItemModel* m = grid->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 1; c < m->columnCount(); ++c) // all but the time
            cells << m->index(r, c).data().toString();
        rows << cells.join(u'|');
    }
    return rows;
}

void Choose(HistoryDialog* d, int row) {
    PartOf<QTableView>(d, "grdHistory")
        ->selectionModel()
        ->select(PartOf<QTableView>(d, "grdHistory")->model()->index(row, 0),
                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace

class TestHistoryWindows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { AddBackendRows(); }
    void init() { UseBackendOfThisRow(); }

    // An edit saved in the window shows in its history; 恢复此值 writes the old value back
    // and is itself recorded.
    void editShowsAndRestores() {
        TablesDb db;
        db.exec(
            QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\", \"F-1\") VALUES ('府绸', 1.5)"));
        db.logIn(UserLevelOf(QStringLiteral("2")));
        SetChangeUser(QStringLiteral("王工"));
        ScopedScriptedDialogs dialogs;
        auto w = openShown<FrmTblPerformance>(db.workspace());
        PartOf<QPushButton>(w, "cmdEdit")->click();
        retype(w->txtFields(2), QStringLiteral("2.25"));
        PartOf<QPushButton>(w, "cmdUpdate")->click();
        QCOMPARE(db.scalar(QStringLiteral("SELECT \"F-1\" FROM \"tbl织物性能\"")).toDouble(), 2.25);

        QStringList shown;
        bool restoreVisible = false;
        WhileHistoryOpen([&](HistoryDialog* d) {
            shown = GridRows(PartOf<QTableView>(d, "grdHistory"));
            restoreVisible = PartOf<QPushButton>(d, "cmdRestore")->isVisible();
            QVERIFY(!PartOf<QPushButton>(d, "cmdRestore")->isEnabled()); // nothing chosen yet
            Choose(d, 0);
            QVERIFY(PartOf<QPushButton>(d, "cmdRestore")->isEnabled());
            PartOf<QPushButton>(d, "cmdRestore")->click();
            shown << GridRows(PartOf<QTableView>(d, "grdHistory"))
                         .first(); // the grid shows the restore at once
        });
        PartOf<QPushButton>(w, "cmdHistory")->click();
        QVERIFY(restoreVisible);
        QCOMPARE(shown, (QStringList{"王工|修改|F-1|1.5|2.25", "王工|恢复|F-1|2.25|1.5"}));
        QCOMPARE(db.scalar(QStringLiteral("SELECT \"F-1\" FROM \"tbl织物性能\"")).toDouble(), 1.5);
        QCOMPARE(w->recordset()->value(QStringLiteral("F-1")).toDouble(), 1.5);
        QCOMPARE(w->txtFields(2)->text(), QStringLiteral("1.5"));
        const QList<HistoryEntry> all = ReadHistory(db.db(), {});
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.first().action, QStringLiteral("恢复"));
        QVERIFY(dialogs->messages().filter(QStringLiteral("提交成功")).size() == 1);
    }

    // The usual conflict check: a value changed by someone else since the window read it
    // is not overwritten, and no entry is written.
    void restoreRefusesAValueChangedMeanwhile() {
        TablesDb db;
        db.exec(
            QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\", \"F-1\") VALUES ('府绸', 1.5)"));
        db.logIn(UserLevelOf(QStringLiteral("1")));
        ScopedScriptedDialogs dialogs;
        auto w = openShown<FrmTblPerformance>(db.workspace());
        PartOf<QPushButton>(w, "cmdEdit")->click();
        retype(w->txtFields(2), QStringLiteral("2.25"));
        PartOf<QPushButton>(w, "cmdUpdate")->click();
        db.exec(QStringLiteral("UPDATE \"tbl织物性能\" SET \"F-1\" = 9"));
        dialogs->clear();
        WhileHistoryOpen([&](HistoryDialog* d) {
            Choose(d, 0);
            PartOf<QPushButton>(d, "cmdRestore")->click();
        });
        PartOf<QPushButton>(w, "cmdHistory")->click();
        QCOMPARE(dialogs->messages(), QStringList{Recordset::ConflictText});
        QCOMPARE(db.scalar(QStringLiteral("SELECT \"F-1\" FROM \"tbl织物性能\"")).toDouble(), 9.0);
        QCOMPARE(ReadHistory(db.db(), {}).size(), 1);
    }

    // Level 3 looks, but has no 恢复此值.
    void levelThreeCannotRestore() {
        TablesDb db;
        db.exec(QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\") VALUES ('府绸')"));
        db.logIn(UserLevelOf(QStringLiteral("3")));
        ScopedScriptedDialogs dialogs;
        auto w = openShown<FrmTblPerformance>(db.workspace());
        PartOf<QPushButton>(w, "cmdEdit")->click();
        retype(w->txtFields(3), QStringLiteral("0.5"));
        PartOf<QPushButton>(w, "cmdUpdate")->click();
        int rows = -1;
        bool visible = true;
        WhileHistoryOpen([&](HistoryDialog* d) {
            rows = PartOf<QTableView>(d, "grdHistory")->model()->rowCount();
            visible = PartOf<QPushButton>(d, "cmdRestore")->isVisible();
            Choose(d, 0);
            PartOf<QPushButton>(d, "cmdRestore")->click(); // hidden, and refused even if reached
        });
        PartOf<QPushButton>(w, "cmdHistory")->click();
        QCOMPARE(rows, 1);
        QVERIFY(!visible);
        QCOMPARE(db.scalar(QStringLiteral("SELECT \"F-2\" FROM \"tbl织物性能\"")).toDouble(), 0.5);
        QCOMPARE(ReadHistory(db.db(), {}).size(), 1);
    }

    // Fabric entry: the chosen fabric's history and 恢复此值 alike.
    void fabricEntryRestores() {
        TablesDb db;
        db.exec(QStringLiteral("INSERT INTO \"tblProduct\" (\"id\", \"编号\", \"名字\") VALUES "
                               "(1, '1001', '府绸')"));
        db.logIn(UserLevelOf(QStringLiteral("1")));
        SetChangeUser(QStringLiteral("王工"));
        {
            // A change of the name by a recordset write, as 保存 makes it.
            auto rs = CurrentDb().OpenXMl(QStringLiteral("tblProduct"));
            rs->setValue(QStringLiteral("名字"), QStringLiteral("雪纺"));
            rs->Update();
        }
        ScopedScriptedDialogs dialogs;
        auto w = openShown<FrmProduct>(db.workspace());
        QTest::mouseClick(PartOf<QTableView>(w, "dg")->viewport(), Qt::LeftButton, {},
                          PartOf<QTableView>(w, "dg")
                              ->visualRect(PartOf<QTableView>(w, "dg")->model()->index(0, 1))
                              .center());
        QStringList shown;
        WhileHistoryOpen([&](HistoryDialog* d) {
            shown = GridRows(PartOf<QTableView>(d, "grdHistory"));
            Choose(d, 0);
            PartOf<QPushButton>(d, "cmdRestore")->click();
        });
        PartOf<QPushButton>(w, "cmdHistory")->click();
        QCOMPARE(shown, QStringList{QStringLiteral("王工|修改|名字|府绸|雪纺")});
        QCOMPARE(dialogs->messages(), QStringList{});
        QCOMPARE(db.scalar(QStringLiteral("SELECT \"名字\" FROM \"tblProduct\"")).toString(),
                 QStringLiteral("府绸"));
        QCOMPARE(ReadHistory(db.db(), {}).first().action, QStringLiteral("恢复"));
    }
};

QTEST_MAIN(TestHistoryWindows)
#include "tst_history.moc"
