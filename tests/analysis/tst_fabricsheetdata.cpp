// What the data sheet of a fabric shows, read without a window or a page, on a SQLite
// file and on a database of the test server: which catalogue entry, which measured row,
// which 规格 and sewing rows, in what order.

#include "analysis/fabricsheetdata.h"
#include "data/currentdb.h"
#include "data/datafolder.h"
#include "data/session.h"
#include "support/backends.h"
#include "support/programdb.h"

#include <QtTest>
#include <memory>

class TstFabricSheetData : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramDb> m_db;
    qint64 m_secondMeasurement = 0;

    clsCurrentDb& connection() const { return m_db->workspace().db(); }
    void insert(const QString& table, const QStringList& columns, const QVariantList& values) {
        m_db->insert(table, columns, values);
    }
    static QStringList firstColumn(const SheetTable& t) {
        QStringList out;
        for (const QStringList& row : t.rows)
            out << row.value(0);
        return out;
    }
    static QStringList column(const SheetTable& t, const QString& name) {
        QStringList out;
        const int at = int(t.columns.indexOf(name));
        for (const QStringList& row : t.rows)
            out << row.value(at);
        return out;
    }

private slots:
    void initTestCase_data() { AddBackendRows(); }
    void init() {
        UseBackendOfThisRow();
        m_db = std::make_unique<ProgramDb>(); // with the standard set
        for (const char* table :
             {"tblProduct", "tblClass", "tblSubject", "tbl织物性能", "tbl面料规格", "tbl缝纫工艺"})
            m_db->exec(QStringLiteral("DELETE FROM ") + m_db->quote(QString::fromUtf8(table)));
        const QVariant none(QMetaType::fromType<QString>());
        insert("tblClass", {"id", "原料名称"}, {1, "棉"});
        insert("tblClass", {"id", "原料名称"}, {2, "麻"});
        insert("tblSubject", {"id", "组织"}, {1, "平纹"});
        const QStringList product{"id", "编号", "名字", "文件", "说明", "ClassID", "SubjectID"};
        insert("tblProduct", product, {1, "A-1", "甲", "jia.jpg", "第一", 2, 1});
        insert("tblProduct", product, {2, "A-2", "甲", "other.jpg", "第二", 1, none});
        insert("tblProduct", product, {3, "B-1", "乙", "", "", none, none});
        insert("tbl织物性能", {"名称", "F-1", "类别"}, {"甲", 1.5, "1"});
        insert("tbl织物性能", {"名称", "F-1", "类别"}, {"甲", 2.5, "2"});
        insert("tbl织物性能", {"名称", "F-1"}, {"丙", 3.5});
        m_secondMeasurement = m_db->column("tbl织物性能", "ID").value(1).toLongLong();
        for (const auto& [name, width] :
             {std::pair{"甲", "150"}, std::pair{"乙", "160"}, std::pair{"甲", "140"}})
            insert("tbl面料规格", {"面料名称", "幅宽"}, {QString::fromUtf8(name), width});
        for (const auto& [cls, speed] : {std::pair{"1", "3500"}, std::pair{"2", "2800"},
                                         std::pair{"1.0", "4200"}, std::pair{"", "1000"}})
            insert("tbl缝纫工艺", {"缝线类型", "缝线速度"}, {QString::fromUtf8(cls), speed});
    }
    void cleanup() { m_db.reset(); }

    // The first catalogue entry of the name and the first measured row, in table order;
    // the sewing rows of its class compared as numbers.
    void theFirstOfTheName() {
        const FabricSheet s = ReadFabricSheet(connection(), QStringLiteral("甲"));
        QVERIFY(s.inCatalogue);
        QCOMPARE(s.number, QStringLiteral("A-1"));
        QCOMPARE(s.material, QStringLiteral("麻"));
        QCOMPARE(s.weave, QStringLiteral("平纹"));
        QCOMPARE(s.description, QStringLiteral("第一"));
        QCOMPARE(s.photoPath, m_db->workspace().imageDir() + QStringLiteral("jia.jpg"));
        QVERIFY(s.measured);
        QCOMPARE(s.fabricClass, QStringLiteral("1"));
        QCOMPARE(s.profile[0], 1.5);
        QVERIFY(s.print); // the standard set gives the band
        QCOMPARE(s.bandLow.size(), s.profile.size());
        QCOMPARE(firstColumn(s.particulars), (QStringList{"150", "140"}));
        QCOMPARE(s.particulars.columns.first(), QStringLiteral("幅宽"));
        QCOMPARE(column(s.sewing, "缝线速度"), (QStringList{"3500", "4200"}));
        QVERIFY(s.user.isEmpty()); // who prints it is the caller's to say
        QCOMPARE(s.database, DatabaseDescription());
        QVERIFY(!s.database.isEmpty());
        QVERIFY(s.made.isValid());
    }

    // The measured row asked for by its ID, though another of the name comes first.
    void theMeasuredRowAskedFor() {
        const FabricSheet s =
            ReadFabricSheet(connection(), QStringLiteral("甲"), m_secondMeasurement);
        QCOMPARE(s.fabricClass, QStringLiteral("2"));
        QCOMPARE(s.profile[0], 2.5);
        QCOMPARE(column(s.sewing, "缝线速度"), QStringList{"2800"});
        QCOMPARE(s.number, QStringLiteral("A-1"));
        // An ID that no row has: the first of the name.
        const FabricSheet first =
            ReadFabricSheet(connection(), QStringLiteral("甲"), m_secondMeasurement + 1000);
        QCOMPARE(first.fabricClass, QStringLiteral("1"));
        QCOMPARE(first.profile[0], 1.5);
    }

    // What is missing stays empty: no entry, no measurement, no class, no material, no
    // photograph, no standard set; the tables keep their columns.
    void whatIsMissing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("inCatalogue");
        QTest::addColumn<bool>("measured");
        QTest::addColumn<QStringList>("widths");
        QTest::newRow("catalogued, not measured") << "乙" << true << false << QStringList{"160"};
        QTest::newRow("measured without a class") << "丙" << false << true << QStringList{};
        QTest::newRow("neither") << "丁" << false << false << QStringList{};
    }
    void whatIsMissing() {
        QFETCH(QString, name);
        QFETCH(bool, inCatalogue);
        QFETCH(bool, measured);
        QFETCH(QStringList, widths);
        const FabricSheet s = ReadFabricSheet(connection(), name);
        QCOMPARE(s.name, name);
        QCOMPARE(s.inCatalogue, inCatalogue);
        QCOMPARE(s.measured, measured);
        QVERIFY(s.material.isEmpty() && s.weave.isEmpty() && s.photoPath.isEmpty());
        QVERIFY(s.fabricClass.isEmpty());
        QVERIFY(s.sewing.rows.isEmpty());
        QCOMPARE(s.sewing.columns.size(), 6);
        QCOMPARE(s.particulars.columns.size(), 8);
        QCOMPARE(firstColumn(s.particulars), widths);
        QCOMPARE(s.print.has_value(), measured);
    }

    // The sheet of a database that is not the program's comes from that database alone:
    // its entry, its image folder (a file's own, beside it), its description.
    void fromTheDatabaseItIsGiven() {
        ProgramDb::Setup setup;
        setup.content->referenceData = false;
        setup.current = false;
        const ProgramDb elsewhere(setup);
        elsewhere.insert("tblProduct", {"id", "编号", "名字", "文件"}, {1, "W-1", "戊", "wu.jpg"});
        clsCurrentDb other(elsewhere.path());
        const FabricSheet s = ReadFabricSheet(other, QStringLiteral("戊"));
        QVERIFY(s.inCatalogue);
        QCOMPARE(s.number, QStringLiteral("W-1"));
        QCOMPARE(s.photoPath, ImageDirFor(elsewhere.path()) + QStringLiteral("wu.jpg"));
        QCOMPARE(s.database, DatabaseDescription(other));
        QVERIFY(s.database != DatabaseDescription(connection()));
        QVERIFY(!ReadFabricSheet(connection(), QStringLiteral("戊")).inCatalogue);
    }

    void withoutAStandardSet() {
        m_db->exec(QStringLiteral("DELETE FROM ") + m_db->quote(QStringLiteral("xls标准面料性能")));
        const FabricSheet s = ReadFabricSheet(connection(), QStringLiteral("甲"));
        QVERIFY(s.measured);
        QVERIFY(!s.print);
        QCOMPARE(column(s.sewing, "缝线速度"), (QStringList{"3500", "4200"}));
    }
};

QTEST_GUILESS_MAIN(TstFabricSheetData)
#include "tst_fabricsheetdata.moc"
