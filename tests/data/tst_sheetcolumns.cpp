// Which columns a sheet of a recordset's rows has, under which names and declared types,
// in what order, on a SQLite file and on a database of the test server (whose tables
// without an auto number have a hidden key that no sheet shows).

#include "data/backend.h"
#include "data/currentdb.h"
#include "data/recordset.h"
#include "data/sheetcolumns.h"
#include "support/backends.h"
#include "support/programdb.h"

#include <QtTest>
#include <memory>

namespace {

QStringList Names(const QList<SheetColumn>& columns) {
    QStringList out;
    for (const SheetColumn& c : columns)
        out << c.name;
    return out;
}

QStringList Types(const QList<SheetColumn>& columns) {
    QStringList out;
    for (const SheetColumn& c : columns)
        out << c.type;
    return out;
}

} // namespace

class TstSheetColumns : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramDb> m_db;

    // The declared type as each database reports it.
    QString type(LayoutType t) const {
        const bool server = m_db->onServer();
        switch (t) {
        case LayoutType::Integer:
            return server ? QStringLiteral("integer") : QStringLiteral("INTEGER");
        case LayoutType::Real:
            return server ? QStringLiteral("double precision") : QStringLiteral("REAL");
        default:
            return server ? QStringLiteral("text") : QStringLiteral("TEXT");
        }
    }

private slots:
    void initTestCase_data() { AddBackendRows(); }
    void init() {
        UseBackendOfThisRow();
        ProgramDb::Setup setup;
        setup.content->referenceData = false;
        m_db = std::make_unique<ProgramDb>(setup);
    }
    void cleanup() { m_db.reset(); }

    // Every column of the table in its declared order, whatever the statement's case or
    // filter; the fields in the recordset's order.
    void aTablesColumns_data() {
        QTest::addColumn<QString>("statement");
        QTest::newRow("the table") << "tblProduct";
        QTest::newRow("filtered") << "select * from tblProduct where \"编号\" = 'x'";
        QTest::newRow("in another case") << "select * from TBLPRODUCT";
    }
    void aTablesColumns() {
        QFETCH(QString, statement);
        auto rs = CurrentDb().OpenRecordset(statement);
        const QList<SheetColumn> columns = SheetColumns(*rs);
        QCOMPARE(Names(columns),
                 (QStringList{"id", "编号", "名字", "文件", "说明", "ClassID", "SubjectID"}));
        const QString integer = type(LayoutType::Integer);
        const QString text = type(LayoutType::Text);
        QCOMPARE(Types(columns), (QStringList{integer, text, text, text, text, integer, integer}));
        for (int i = 0; i < columns.size(); ++i)
            QCOMPARE(columns[i].field, i);
    }

    void measurementsAndAutoNumbers() {
        auto rs = CurrentDb().OpenRecordset(QStringLiteral("select * from tbl织物性能"));
        const QList<SheetColumn> columns = SheetColumns(*rs);
        QCOMPARE(columns.size(), 19);
        QCOMPARE(columns.first().name, QStringLiteral("ID"));
        QCOMPARE(columns[2], (SheetColumn{2, QStringLiteral("F-1"), type(LayoutType::Real)}));
        QCOMPARE(columns.last().name, QStringLiteral("类别"));
        QCOMPARE(columns.last().type, type(LayoutType::Text));
    }

    // A statement over no one table (a view, a count): its fields, without types.
    void aReadOnlyStatement() {
        auto rs =
            CurrentDb().OpenRecordset(QStringLiteral("select count(*) as n, max(%1) as top from %2")
                                          .arg(m_db->quote(QStringLiteral("编号")),
                                               m_db->quote(QStringLiteral("tblProduct"))));
        QCOMPARE(Names(SheetColumns(*rs)), (QStringList{"n", "top"}));
        QCOMPARE(Types(SheetColumns(*rs)), (QStringList{QString(), QString()}));
        auto view = CurrentDb().OpenRecordset(QStringLiteral("select * from ") +
                                              m_db->quote(QStringLiteral("viw单缝")));
        const QList<SheetColumn> columns = SheetColumns(*view);
        QCOMPARE(columns.size(), view->fieldCount());
        QVERIFY(!columns.isEmpty());
        for (const SheetColumn& c : columns)
            QCOMPARE(c.name, view->fieldName(c.field));
    }
};

QTEST_GUILESS_MAIN(TstSheetColumns)
#include "tst_sheetcolumns.moc"
