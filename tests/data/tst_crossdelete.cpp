// A fabric's performance and 规格 rows deleted together by name, without a
// window, on a SQLite file and on a database of the test server: what goes, its history,
// and that a failure on either side leaves both as they were.

#include "data/crossdelete.h"
#include "data/currentdb.h"
#include "data/history.h"
#include "data/recordset.h"
#include "data/transaction.h"
#include "support/backends.h"
#include "support/errorof.h"
#include "support/programdb.h"

#include <QtTest>
#include <memory>

namespace {

const QString Performance = QStringLiteral("tbl织物性能");
const QString Particulars = QStringLiteral("tbl面料规格");
const QString Null = QStringLiteral("<null>");
const QString Empty = QStringLiteral(""); // a text, not a missing value

// The names as ProgramDb::column gives them ("<null>" for none), sorted.
QStringList sorted(QStringList names) {
    names.sort();
    return names;
}

} // namespace

class TstCrossDelete : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramDb> m_db;

    void add(const QString& table, const QString& column, const QString& name) const {
        m_db->exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)")
                       .arg(m_db->quote(table), m_db->quote(column)),
                   {name == Null ? QVariant(QMetaType::fromType<QString>()) : QVariant(name)});
    }
    QStringList names(const QString& table) const {
        return sorted(m_db->column(table, table == Performance ? QStringLiteral("名称")
                                                               : QStringLiteral("面料名称")));
    }
    // A recordset over table standing on the first row whose name column holds name.
    std::unique_ptr<Recordset> standingOn(const QString& table, const QString& name) const {
        auto rs = CurrentDb().OpenRecordset(QStringLiteral("select * from ") + m_db->quote(table));
        const int column = rs->fieldIndex(table == Performance ? QStringLiteral("名称")
                                                               : QStringLiteral("面料名称"));
        for (int row = 0; row < rs->RecordCount(); ++row) {
            const QVariant v = rs->valueAt(row, column);
            if (name == Null ? v.isNull() : !v.isNull() && v.toString() == name) {
                rs->moveToRow(row);
                return rs;
            }
        }
        qFatal("no row named %s", qPrintable(name));
    }
    // The rows the history says were deleted from table: their keys.
    QSet<qint64> deletedKeys(const QString& table) const {
        QSet<qint64> keys;
        HistoryFilter filter;
        filter.table = table;
        for (const HistoryEntry& e : ReadHistory(m_db->db(), filter))
            if (e.action == QStringLiteral("删除") && e.key)
                keys.insert(*e.key);
        return keys;
    }

private slots:
    void initTestCase_data() { AddBackendRows(); }
    void init() {
        UseBackendOfThisRow();
        ProgramDb::Setup setup;
        setup.content->referenceData = false;
        m_db = std::make_unique<ProgramDb>(setup);
        for (const QString& name : {QStringLiteral("甲"), QStringLiteral("乙"), Empty, Null})
            add(Performance, QStringLiteral("名称"), name);
        for (const QString& name :
             {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("甲"), Empty, Null})
            add(Particulars, QStringLiteral("面料名称"), name);
    }
    void cleanup() { m_db.reset(); }

    // The current row goes with the other side's rows of its name: a name without a
    // value stands for the empty text.
    void deletesTheRowsOfItsName_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("performanceLeft");
        QTest::addColumn<QStringList>("particularsLeft");
        const QString e = Empty;
        QTest::newRow("performance with two 规格 rows")
            << Performance << "甲" << QStringList{Null, e, "乙"} << QStringList{Null, e, "乙"};
        QTest::newRow("performance named empty")
            << Performance << e << QStringList{Null, "乙", "甲"}
            << QStringList{Null, "乙", "甲", "甲"};
        QTest::newRow("performance without a name takes the empty name's")
            << Performance << Null << QStringList{e, "乙", "甲"}
            << QStringList{Null, "乙", "甲", "甲"};
        QTest::newRow("one of two 规格 rows") << Particulars << "甲" << QStringList{Null, e, "乙"}
                                              << QStringList{Null, e, "乙", "甲"};
        QTest::newRow("a 规格 row without a name")
            << Particulars << Null << QStringList{Null, "乙", "甲"}
            << QStringList{e, "乙", "甲", "甲"};
    }
    void deletesTheRowsOfItsName() {
        QFETCH(QString, table);
        QFETCH(QString, name);
        QFETCH(QStringList, performanceLeft);
        QFETCH(QStringList, particularsLeft);
        const QString other = table == Performance ? Particulars : Performance;
        const QList<qint64> keysBefore = [&] {
            QList<qint64> keys;
            for (const QString& k : m_db->column(other, QStringLiteral("ID")))
                keys << k.toLongLong();
            return keys;
        }();
        auto rs = standingOn(table, name);
        const qint64 ownKey = rs->RowKey();
        const int held = rs->RecordCount();
        if (table == Performance)
            DeletePerformanceRecord(*rs);
        else
            DeleteParticularsRecord(*rs);
        QCOMPARE(names(Performance), sorted(performanceLeft));
        QCOMPARE(names(Particulars), sorted(particularsLeft));
        QCOMPARE(rs->RecordCount(), held - 1);
        QVERIFY(!rs->hasCurrent());

        // Each row that went is in the history as deleted, and nothing else.
        QCOMPARE(deletedKeys(table), QSet<qint64>{ownKey});
        QSet<qint64> gone;
        QSet<qint64> left;
        for (const QString& k : m_db->column(other, QStringLiteral("ID")))
            left.insert(k.toLongLong());
        for (qint64 k : keysBefore)
            if (!left.contains(k))
                gone.insert(k);
        QVERIFY(!gone.isEmpty());
        QCOMPARE(deletedKeys(other), gone);
    }

    // The row itself cannot go (another desktop deleted it meanwhile): the other side's
    // rows stay, and nothing is recorded.
    void aRefusedDeleteKeepsTheOtherSide() {
        auto rs = standingOn(Performance, QStringLiteral("甲"));
        m_db->exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                       .arg(m_db->quote(Performance), m_db->quote(QStringLiteral("ID"))),
                   {rs->RowKey()});
        QCOMPARE(ErrorOf([&] { DeletePerformanceRecord(*rs); }), Recordset::ConflictText);
        QCOMPARE(names(Particulars), sorted({Null, Empty, "乙", "甲", "甲"}));
        QVERIFY(deletedKeys(Particulars).isEmpty());
        QVERIFY(rs->hasCurrent());
    }

    // The other side cannot be deleted (its table is gone): the row stays, in the database
    // and in the recordset, still current.
    void aFailedOtherSideKeepsTheRow() {
        auto rs = standingOn(Particulars, QStringLiteral("乙"));
        const int held = rs->RecordCount();
        m_db->exec(QStringLiteral("DROP TABLE ") + m_db->quote(Performance));
        QVERIFY(ErrorOf([&] { DeleteParticularsRecord(*rs); }) != NoError);
        QCOMPARE(names(Particulars), sorted({Null, Empty, "乙", "甲", "甲"}));
        QCOMPARE(rs->RecordCount(), held);
        QCOMPARE(rs->value(QStringLiteral("面料名称")).toString(), QStringLiteral("乙"));
        QVERIFY(deletedKeys(Particulars).isEmpty());
    }

    // Inside the caller's transaction both sides go back with it.
    void theCallersTransactionDecides() {
        auto rs = standingOn(Performance, QStringLiteral("甲"));
        {
            Transaction tx(m_db->db());
            DeletePerformanceRecord(*rs);
            QCOMPARE(names(Particulars), sorted({Null, Empty, "乙"}));
        }
        QCOMPARE(names(Performance), sorted({Null, Empty, "乙", "甲"}));
        QCOMPARE(names(Particulars), sorted({Null, Empty, "乙", "甲", "甲"}));
        QVERIFY(deletedKeys(Performance).isEmpty());
    }

    void withoutACurrentRowNothingGoes() {
        auto rs = standingOn(Performance, QStringLiteral("甲"));
        rs->MoveLast();
        rs->MoveNext();
        for (auto remove :
             {&DeletePerformanceRecord, &DeleteParticularsRecord, &DeleteCurrentRecord})
            QCOMPARE(ErrorOf([&] { remove(*rs); }), Recordset::NoCurrentRecordText);
        QCOMPARE(m_db->count(Performance), 4);
        QCOMPARE(m_db->count(Particulars), 5);
    }
};

QTEST_GUILESS_MAIN(TstCrossDelete)
#include "tst_crossdelete.moc"
