// Saving a fabric of the catalogue without a window, on a SQLite file and on a database
// of the test server: the new id, the fields and their list ids, and every refusal of a
// number that another fabric holds, in the rows held or stored meanwhile by another
// desktop.

#include "data/currentdb.h"
#include "data/history.h"
#include "data/newrow.h"
#include "data/recordset.h"
#include "data/savefabric.h"
#include "data/transaction.h"
#include "support/backends.h"
#include "support/errorof.h"
#include "support/programdb.h"
#include "support/shortlockwait.h"

#include <QtTest>
#include <memory>

Q_DECLARE_METATYPE(FabricSaveOutcome)

namespace {

const QString Fabrics = QStringLiteral("tblProduct");

FabricFields Fields(const QString& number, const QString& material = QStringLiteral("麻"),
                    const QString& weave = QStringLiteral("平纹")) {
    return {number,
            QStringLiteral("新面料"),
            QStringLiteral("new.jpg"),
            QStringLiteral("说明"),
            material,
            weave};
}

} // namespace

class TstSaveFabric : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramDb> m_db;

    void insert(const QString& table, const QStringList& columns, const QVariantList& values) {
        m_db->insert(table, columns, values);
    }
    // Each fabric as "id:编号".
    QStringList fabrics() const {
        const QStringList ids = m_db->column(Fabrics, QStringLiteral("id"));
        const QStringList numbers = m_db->column(Fabrics, QStringLiteral("编号"));
        QStringList out;
        for (qsizetype i = 0; i < ids.size(); ++i)
            out << ids[i] + QLatin1Char(':') + numbers[i];
        return out;
    }
    clsCurrentDb& connection() const { return m_db->workspace().db(); }
    std::unique_ptr<Recordset> openFabrics() const { return connection().OpenXMl(Fabrics); }
    // Another desktop's fabric, committed.
    void storeElsewhere(const QString& number) const {
        clsCurrentDb other(m_db->path());
        Transaction tx(other.database());
        const qlonglong id = NextIdForAdding(other.database(), Fabrics, QStringLiteral("id"));
        other.ExeSql(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)")
                         .arg(m_db->quote(Fabrics), m_db->quote("id"), m_db->quote("编号")),
                     {id, number});
        tx.commit();
    }

private slots:
    void initTestCase_data() { AddBackendRows(); }
    void initTestCase() { UseShortLockWait(); }
    void init() {
        UseBackendOfThisRow();
        ProgramDb::Setup setup;
        setup.content->referenceData = false;
        m_db = std::make_unique<ProgramDb>(setup);
        for (const char* table : {"tblProduct", "tblClass", "tblSubject"})
            m_db->exec(QStringLiteral("DELETE FROM ") + m_db->quote(QString::fromUtf8(table)));
        insert("tblClass", {"id", "原料名称"}, {1, "棉"});
        insert("tblClass", {"id", "原料名称"}, {2, "麻"});
        insert("tblClass", {"id", "原料名称"}, {3, "  "});
        insert("tblSubject", {"id", "组织"}, {7, "平纹"});
        // Not in id order: the last row in table order has id 3.
        for (const auto& [id, number] :
             {std::pair{1, "A-1"}, std::pair{5, "A-2"}, std::pair{3, "A-3"}})
            insert(Fabrics, {"id", "编号", "ClassID"}, {id, number, 1});
    }
    void cleanup() { m_db.reset(); }

    // A new fabric: the next id in table order, its texts, the ids of its lists, recorded.
    void addsWithTheNextId() {
        auto rs = openFabrics();
        QCOMPARE(SaveFabric(connection(), *rs, Fields(QStringLiteral("B-1")), true),
                 FabricSaveOutcome::Saved);
        QCOMPARE(fabrics(), (QStringList{"1:A-1", "5:A-2", "3:A-3", "4:B-1"}));
        const QList<QVariantList> rows =
            m_db->rows(QStringLiteral("SELECT %1, %2, %3, %4, %5 FROM %6 WHERE %7 = 4")
                           .arg(m_db->quote("名字"), m_db->quote("文件"), m_db->quote("说明"),
                                m_db->quote("ClassID"), m_db->quote("SubjectID"),
                                m_db->quote(Fabrics), m_db->quote("id")));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toString(), QStringLiteral("新面料"));
        QCOMPARE(rows[0][1].toString(), QStringLiteral("new.jpg"));
        QCOMPARE(rows[0][2].toString(), QStringLiteral("说明"));
        QCOMPARE(rows[0][3].toLongLong(), 2);
        QCOMPARE(rows[0][4].toLongLong(), 7);
        QCOMPARE(rs->RecordCount(), 4);
        QCOMPARE(rs->value(QStringLiteral("编号")).toString(), QStringLiteral("B-1"));
        HistoryFilter filter;
        filter.table = Fabrics;
        filter.key = rs->RowKey();
        const QList<HistoryEntry> history = ReadHistory(m_db->db(), filter);
        QVERIFY(!history.isEmpty());
        for (const HistoryEntry& e : history)
            QCOMPARE(e.action, QStringLiteral("新增"));
    }

    // An edit writes over the current row; a weave not in its list keeps the stored id.
    void editsTheCurrentRow() {
        auto rs = openFabrics();
        rs->moveToRow(1);
        QCOMPARE(
            SaveFabric(connection(), *rs,
                       Fields(QStringLiteral("A-9"), QStringLiteral("麻"), QStringLiteral("斜纹")),
                       false),
            FabricSaveOutcome::Saved);
        QCOMPARE(fabrics(), (QStringList{"1:A-1", "5:A-9", "3:A-3"}));
        QCOMPARE(m_db->column(Fabrics, QStringLiteral("ClassID")), (QStringList{"1", "2", "1"}));
        QCOMPARE(m_db->column(Fabrics, QStringLiteral("SubjectID")),
                 (QStringList{"<null>", "<null>", "<null>"}));
        // Its own number again is no duplicate.
        QCOMPARE(SaveFabric(connection(), *rs, Fields(QStringLiteral("A-9")), false),
                 FabricSaveOutcome::Saved);
    }

    // Each refusal writes nothing and leaves the recordset as it was.
    void refusals_data() {
        QTest::addColumn<bool>("adding");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("material");
        QTest::addColumn<QString>("storedElsewhere"); // by another desktop after the read
        QTest::addColumn<FabricSaveOutcome>("outcome");
        const QString none;
        QTest::newRow("material empty") << true << "B-1"
                                        << "" << none << FabricSaveOutcome::UnknownMaterial;
        QTest::newRow("material of blanks") << true << "B-1"
                                            << "  " << none << FabricSaveOutcome::UnknownMaterial;
        QTest::newRow("material not in the list")
            << false << "B-1"
            << "丝" << none << FabricSaveOutcome::UnknownMaterial;
        QTest::newRow("new number held") << true << "A-3"
                                         << "棉" << none << FabricSaveOutcome::NumberTaken;
        QTest::newRow("new number stored meanwhile") << true << "C-1"
                                                     << "棉"
                                                     << "C-1" << FabricSaveOutcome::NumberTaken;
        QTest::newRow("edited number held") << false << "A-1"
                                            << "棉" << none << FabricSaveOutcome::NumberOfAnother;
        QTest::newRow("edited number stored meanwhile")
            << false << "C-1"
            << "棉"
            << "C-1" << FabricSaveOutcome::NumberOfAnother;
    }
    void refusals() {
        QFETCH(bool, adding);
        QFETCH(QString, number);
        QFETCH(QString, material);
        QFETCH(QString, storedElsewhere);
        QFETCH(FabricSaveOutcome, outcome);
        auto rs = openFabrics();
        rs->moveToRow(1);
        if (!storedElsewhere.isEmpty())
            storeElsewhere(storedElsewhere);
        const QStringList before = fabrics();
        QCOMPARE(SaveFabric(connection(), *rs, Fields(number, material), adding), outcome);
        QCOMPARE(fabrics(), before);
        QCOMPARE(rs->RecordCount(), 3);
        QCOMPARE(rs->editMode(), Recordset::EditMode::None);
        QCOMPARE(rs->value(QStringLiteral("编号")).toString(), QStringLiteral("A-2"));
    }

    // The lists looked in and the table written are the given connection's, whatever the
    // program's connection is: a material listed only in another database is found there,
    // and the fabric goes there alone.
    void savesInTheDatabaseItIsGiven() {
        ProgramDb::Setup setup;
        setup.content->referenceData = false;
        setup.current = false;
        const ProgramDb elsewhere(setup);
        clsCurrentDb other(elsewhere.path());
        elsewhere.insert("tblClass", {"id", "原料名称"}, {9, "丝"});
        auto rs = other.OpenXMl(Fabrics);
        const int rows = rs->RecordCount();
        QCOMPARE(SaveFabric(other, *rs, Fields(QStringLiteral("S-1"), QStringLiteral("丝")), true),
                 FabricSaveOutcome::Saved);
        QCOMPARE(rs->RecordCount(), rows + 1);
        QVERIFY(elsewhere.column(Fabrics, QStringLiteral("编号")).contains(QStringLiteral("S-1")));
        QVERIFY(elsewhere.column(Fabrics, QStringLiteral("ClassID")).contains(QStringLiteral("9")));
        QCOMPARE(fabrics(), (QStringList{"1:A-1", "5:A-2", "3:A-3"}));
    }

    void anEditWithoutAChosenFabric() {
        auto rs = openFabrics();
        rs->MoveLast();
        rs->MoveNext();
        QCOMPARE(SaveFabric(connection(), *rs, Fields(QStringLiteral("B-1")), false),
                 FabricSaveOutcome::NoFabricChosen);
        QCOMPARE(fabrics(), (QStringList{"1:A-1", "5:A-2", "3:A-3"}));
    }

    // A desktop adding a fabric holds the table until it commits: a renumbering edit here
    // waits for it (and gives up when the wait is over) rather than miss its number.
    void aRenumberingWaitsForAnAdder() {
        auto rs = openFabrics();
        rs->moveToRow(0);
        clsCurrentDb other(m_db->path());
        Transaction tx(other.database());
        const qlonglong id = NextIdForAdding(other.database(), Fabrics, QStringLiteral("id"));
        other.ExeSql(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)")
                         .arg(m_db->quote(Fabrics), m_db->quote("id"), m_db->quote("编号")),
                     {id, QStringLiteral("C-1")});
        QVERIFY(ErrorOf([&] {
                    SaveFabric(connection(), *rs, Fields(QStringLiteral("C-1")), false);
                }) != NoError);
        QCOMPARE(rs->editMode(), Recordset::EditMode::None);
        QCOMPARE(rs->value(QStringLiteral("编号")).toString(), QStringLiteral("A-1"));
        tx.commit();
        QCOMPARE(SaveFabric(connection(), *rs, Fields(QStringLiteral("C-1")), false),
                 FabricSaveOutcome::NumberOfAnother);
    }
};

QTEST_GUILESS_MAIN(TstSaveFabric)
#include "tst_savefabric.moc"
