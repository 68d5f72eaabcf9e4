/*
 * Gathers one fabric's sheet by following keys from table to table. The name finds the catalogue
 * entry, the measured row and the particulars; the class stored in the measured row then picks the
 * band and the sewing rows, so the measured row has to be read before them. Data that is not there
 * leaves its fields empty or its flag false, and the sheet is still returned; a failing query
 * throws DbError.
 */
#include "analysis/fabricsheetdata.h"

#include "analysis/performancedata.h"
#include "data/backend.h"
#include "data/currentdb.h"
#include "data/datafolder.h"
#include "data/lookup.h"
#include "platform/dberror.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

const QStringList ParticularsColumns{
    QStringLiteral("幅宽"), QStringLiteral("类型"), QStringLiteral("密度"), QStringLiteral("沙支"),
    QStringLiteral("原料"), QStringLiteral("重量"), QStringLiteral("组织"), QStringLiteral("说明")};
// The class column must stay first: ReadSewingRows compares value 0 of each row with the fabric's
// class.
const QStringList SewingColumns{QStringLiteral("缝线类型"), QStringLiteral("缝线速度"),
                                QStringLiteral("缝线张力"), QStringLiteral("缝线支数"),
                                QStringLiteral("缝线种类"), QStringLiteral("针号")};

QString Quoted(const clsCurrentDb& db, const QString& identifier) {
    return db.backend().quote(identifier);
}

QString QuotedList(const clsCurrentDb& db, const QStringList& columns) {
    QStringList quoted;
    for (const QString& c : columns)
        quoted << Quoted(db, c);
    return quoted.join(u',');
}

// " ORDER BY" the table's stored row order (rowid, or the key on a server).
QString InRowOrder(const clsCurrentDb& db, const QString& table) {
    // An empty identity leaves the clause out, and the database then chooses the order, including
    // which row a LIMIT 1 returns.
    const QString order = RowIdentity(db.database(), table);
    return order.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + order;
}

// Binds params to the question marks in order. The returned query stands before its first row, so
// callers call next() before reading a value.
QSqlQuery Run(const clsCurrentDb& db, const QString& sql, const QVariantList& params) {
    QSqlQuery q(db.database());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError(q.lastError().text());
    for (const QVariant& p : params)
        q.addBindValue(p);
    if (!q.exec())
        throw DbError(q.lastError().text());
    return q;
}

SheetTable ReadTable(const clsCurrentDb& db, const QString& table, const QStringList& columns,
                     const QString& keyColumn, const QString& key) {
    // One arg call fills all four places, so a "%1" inside a quoted name is not taken for a
    // placeholder.
    QSqlQuery q = Run(db,
                      QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?%4")
                          .arg(QuotedList(db, columns), Quoted(db, table), Quoted(db, keyColumn),
                               InRowOrder(db, table)),
                      {key});
    SheetTable t;
    t.columns = columns;
    while (q.next()) {
        // Cells follow the order of the columns list, and a NULL becomes an empty text, so each
        // row is as long as the heading.
        QStringList row;
        for (int i = 0; i < columns.size(); ++i)
            row << q.value(i).toString();
        t.rows << row;
    }
    return t;
}

// The sewing rows of a class, the classes compared as numbers ("3" is "3.0"): the
// column is text, so the comparison is made here rather than by the database.
SheetTable ReadSewingRows(const clsCurrentDb& db, const QString& fabricClass) {
    const QString table = QStringLiteral("tbl缝纫工艺");
    QSqlQuery q =
        Run(db,
            QStringLiteral("SELECT %1 FROM %2%3")
                .arg(QuotedList(db, SewingColumns), Quoted(db, table), InRowOrder(db, table)),
            {});
    SheetTable t;
    t.columns = SewingColumns;
    while (q.next()) {
        if (!SameClass(q.value(0).toString(), fabricClass))
            continue;
        QStringList row;
        for (int i = 0; i < SewingColumns.size(); ++i)
            row << q.value(i).toString();
        t.rows << row;
    }
    return t;
}

} // namespace

FabricSheet ReadFabricSheet(clsCurrentDb& db, const QString& name,
                            std::optional<qint64> performanceId) {
    FabricSheet s;
    s.name = name;
    s.database = DatabaseDescription(db);
    s.made = QDateTime::currentDateTime();

    const QString catalogue = QStringLiteral("tblProduct");
    QSqlQuery product =
        Run(db,
            QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?%4 LIMIT 1")
                .arg(QuotedList(db, {QStringLiteral("编号"), QStringLiteral("文件"),
                                     QStringLiteral("说明"), QStringLiteral("ClassID"),
                                     QStringLiteral("SubjectID")}),
                     Quoted(db, catalogue), Quoted(db, QStringLiteral("名字")),
                     InRowOrder(db, catalogue)),
            {name});
    if (product.next()) {
        s.inCatalogue = true;
        s.number = product.value(0).toString();
        const QString file = product.value(1).toString();
        // Without a file name the path stays empty instead of naming the bare image folder.
        if (!file.isEmpty())
            s.photoPath = ImageDirFor(db.path()) + file;
        s.description = product.value(2).toString();
        const QVariant classId = product.value(3);
        const QVariant subjectId = product.value(4);
        s.material = classId.isNull()
                         ? QString()
                         : LookupText(db, QStringLiteral("tblClass"), QStringLiteral("原料名称"),
                                      QStringLiteral("id"), classId);
        s.weave = subjectId.isNull()
                      ? QString()
                      : LookupText(db, QStringLiteral("tblSubject"), QStringLiteral("组织"),
                                   QStringLiteral("id"), subjectId);
    }

    // The measured row: the one asked for, else the first of the name.
    // (Read alone: the table may hold a great many.)
    const std::optional<PerformanceRecord> fabric =
        FindPerformanceRow(db.database(), FabricPerformanceTable, performanceId, name);
    if (fabric) {
        s.measured = true;
        // The map only views the record's array; the assignment copies the numbers, so the sheet
        // outlives the record.
        s.profile = Eigen::Map<const Eigen::RowVectorXd>(fabric->profile, ProfileMeasurementCount);
        s.fabricClass = fabric->fabricClass;
        const PerformanceRows standard =
            ReadPerformanceRows(db.database(), StandardPerformanceTable);
        // A sample deviation needs at least two rows. With fewer, print stays unset and both band
        // limits stay empty vectors.
        if (standard.count() >= 2) {
            s.print =
                FabricFingerprint(s.profile, standard.profile, standard.classes, s.fabricClass);
            // This must be the scale of the same standard rows that the scores were formed on,
            // since the next steps undo that scoring: value = mean + score × deviation. With mean
            // 50 and deviation 4, a band from -1.5 to 2 becomes 44 to 58. A NaN in the scale or
            // the band stays NaN in the limit.
            const MeasurementScale scale = StandardScale(standard.profile);
            s.bandLow = scale.mean + s.print->band.low.cwiseProduct(scale.deviation);
            s.bandHigh = scale.mean + s.print->band.high.cwiseProduct(scale.deviation);
        }
        if (!s.fabricClass.isEmpty())
            s.sewing = ReadSewingRows(db, s.fabricClass);
    }
    // Read by name outside the measured branch, so a fabric without measurements still shows its
    // particulars.
    s.particulars = ReadTable(db, QStringLiteral("tbl面料规格"), ParticularsColumns,
                              QStringLiteral("面料名称"), name);
    // A fabric not measured or not classified skipped the sewing query; it still gets the column
    // headings, with no rows.
    if (s.sewing.columns.isEmpty())
        s.sewing.columns = SewingColumns;
    return s;
}
