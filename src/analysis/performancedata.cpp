/*
 * Reads fabric performance tables into memory and answers two questions from them: where each
 * fabric falls on a two-dimensional class map, and which stored fabrics lie nearest to a given
 * one. One row reader serves whole-table reads and single-row look-ups, turning each absent,
 * non-numeric or infinite measurement into NaN. The standard table must be complete, because the
 * map's plane and the distance scale are computed from it before a measured fabric is looked at.
 * The measured fabrics, which may be many, go through a bulk reader block by block instead.
 * Failures surface as DbError.
 */
#include "analysis/performancedata.h"

#include "analysis/classify.h"
#include "analysis/fabricfigures.h"
#include "analysis/numbervalue.h"
#include "data/backend.h"
#include "data/bulktable.h"
#include "data/dberrortext.h"
#include "platform/dberror.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Zero-based table column where the classified measurements begin. They are found by position and
// not by name, so inserting a column before them would shift every reading without an error.
constexpr int FirstClassifiedPosition = 4;

// The thirteen classified measurements of a performance table by their position, for a
// bulk read.
QList<BulkColumn> ClassifiedColumns(const QSqlRecord& record) {
    // Checked before the loop, since fieldName is asked for positions up to the last classified
    // one.
    if (record.count() < FirstClassifiedPosition + ClassifiedMeasurementCount)
        throw DbError(QStringLiteral("表“%1”缺少测量值").arg(FabricPerformanceTable));
    QList<BulkColumn> columns;
    for (int j = 0; j < ClassifiedMeasurementCount; ++j)
        columns << BulkColumn{record.fieldName(FirstClassifiedPosition + j)};
    return columns;
}

} // namespace

namespace {

// The rows of table in row order, or those that where picks (an SQL condition in which %1
// stands for the row identity, bound to binds), or the first of them alone.
void ForEachRowWhere(const QSqlDatabase& db, const QString& table,
                     const std::function<void(const PerformanceRecord&)>& onRow,
                     const QString& where = QString(), const QVariantList& binds = {},
                     bool firstOnly = false) {
    // The record is the table's column layout and holds no data; an empty one is taken to mean
    // that the table does not exist.
    const QSqlRecord record = db.record(table);
    if (record.isEmpty())
        throw DbError(QStringLiteral("数据库中找不到表“%1”").arg(table));
    if (record.count() < FirstClassifiedPosition + ClassifiedMeasurementCount)
        throw DbError(QStringLiteral("表“%1”只有 %2 列,缺少测量值").arg(table).arg(record.count()));

    // Where each of the sixteen stands in "SELECT rowid, *": position + 1.
    int source[ProfileMeasurementCount];
    // The classified measurements are placed by position and the remaining ones by column name.
    // The first classified one sits at table position 4, so its source is 4 + 0 + 1 = 5, the 1
    // being the row identity selected in front. A named column the table lacks gets -1 and later
    // reads as NaN.
    for (int k = 0; k < ProfileMeasurementCount; ++k) {
        if (k >= FirstClassifiedProfileIndex &&
            k < FirstClassifiedProfileIndex + ClassifiedMeasurementCount)
            source[k] = FirstClassifiedPosition + (k - FirstClassifiedProfileIndex) + 1;
        else {
            const int at = record.indexOf(ProfileMeasurementNames()[k]);
            source[k] = at < 0 ? -1 : at + 1;
        }
    }
    // Unlike source, these two are plain table positions without the added 1, so each of the two
    // read paths below has to apply its own offset.
    const int nameAt = record.indexOf(QStringLiteral("名称"));
    const int classAt = record.indexOf(QStringLiteral("类别"));

    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The identity expression is selected, sorted by and substituted into the condition, so a
    // table without one cannot be read at all.
    const QString rowid = RowIdentity(db, table);
    if (rowid.isEmpty())
        throw DbError(QStringLiteral("表“%1”没有可作为行标识的主键").arg(table));
    QString sql = QStringLiteral("SELECT %1, * FROM %2").arg(rowid, DbBackend::Of(db).quote(table));
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + QString(where).replace(QStringLiteral("%1"), rowid);
    // The order is a promise to callers: indexOf searches the row ids by halves, and firstOnly
    // needs a defined first row.
    sql += QStringLiteral(" ORDER BY %1").arg(rowid);
    if (firstOnly)
        sql += QStringLiteral(" LIMIT 1");
    // One record is refilled for every row and handed out by reference, so a callback that wants
    // to keep a row must copy it.
    PerformanceRecord row;
    // Through the back end's own reader where it reads the statement: no value object
    // per cell (the standard set is read whenever a figure is drawn).
    if (const std::optional<SqliteRows> read =
            DbBackend::Of(db).readRows(db, sql, binds, true, nullptr)) {
        const CellStore& cells = read->cells;
        // Text kept as UTF-8 is decoded directly; every other kind goes through a QVariant, so a
        // number stored in a text column still yields its text.
        const auto text = [&](qint64 r, int c) {
            const CellStore::Kept k = cells.kept(r, c);
            return k.kind == CellStore::Kept::Utf8 ? QString::fromUtf8(k.utf8)
                                                   : cells.get(r, c).toString();
        };
        // Follows the same rule as NumberValue in the fallback path, so both paths give the same
        // figures: null and infinite become NaN, and a text counts if it reads as a number. Change
        // the two together.
        const auto number = [&](qint64 r, int c) {
            const CellStore::Kept k = cells.kept(r, c);
            switch (k.kind) {
            case CellStore::Kept::Nothing:
                return NaN;
            case CellStore::Kept::Integer:
                return double(k.integer);
            case CellStore::Kept::Real:
                return std::isfinite(k.real) ? k.real : NaN;
            default:
                return NumberValue(cells.get(r, c)).value_or(NaN);
            }
        };
        for (qint64 r = 0; r < cells.rows(); ++r) {
            row.rowid = read->keys[std::size_t(r)];
            // The cells hold the table's columns; the statement's first (the key) is apart.
            row.name = nameAt < 0 ? QString() : text(r, nameAt);
            row.fabricClass = classAt < 0 ? QString() : text(r, classAt).trimmed();
            // The key is kept apart from the cells, so the 1 built into source is taken off again:
            // source 5 reads cell 4.
            for (int k = 0; k < ProfileMeasurementCount; ++k)
                row.profile[k] = source[k] < 0 ? NaN : number(r, source[k] - 1);
            onRow(row);
        }
        // Every row has been delivered by now; falling through would run the statement again and
        // call onRow twice for each row.
        return;
    }
    if (!q.prepare(sql))
        throw DbError(DbErrorText(q.lastError()));
    // Positional binding: the values must come in the order of the question marks in where.
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        throw DbError(DbErrorText(q.lastError()));
    // This path is used when the back end returned no result of its own. Here value 0 is the row
    // identity and table column c is value c + 1.
    while (q.next()) {
        row.rowid = q.value(0).toLongLong();
        row.name = nameAt < 0 ? QString() : q.value(nameAt + 1).toString();
        row.fabricClass = classAt < 0 ? QString() : q.value(classAt + 1).toString().trimmed();
        for (int k = 0; k < ProfileMeasurementCount; ++k)
            row.profile[k] = source[k] < 0 ? NaN : NumberValue(q.value(source[k])).value_or(NaN);
        onRow(row);
    }
    // next() returns false both at the end and on a failure part way, so the error has to be
    // looked at or a truncated read would pass for a complete one.
    if (q.lastError().isValid())
        throw DbError(DbErrorText(q.lastError()));
}

} // namespace

void ForEachPerformanceRow(const QSqlDatabase& db, const QString& table,
                           const std::function<void(const PerformanceRecord&)>& onRow) {
    ForEachRowWhere(db, table, onRow);
}

// The row id is tried first and the name only when no id was given or no row has it. Several rows
// may share a name; the first in row order is returned. The result is empty when neither finds a
// row.
std::optional<PerformanceRecord> FindPerformanceRow(const QSqlDatabase& db, const QString& table,
                                                    std::optional<qint64> rowid,
                                                    const QString& name) {
    std::optional<PerformanceRecord> found;
    // Copies the record, because the reader owns the one it passes in.
    const auto keep = [&](const PerformanceRecord& r) { found = r; };
    if (rowid)
        ForEachRowWhere(db, table, keep, QStringLiteral("%1 = ?"), {*rowid}, true);
    if (!found) {
        // A table without names has only unnamed rows.
        if (db.record(table).indexOf(QStringLiteral("名称")) >= 0)
            ForEachRowWhere(db, table, keep,
                            DbBackend::Of(db).quote(QStringLiteral("名称")) +
                                QStringLiteral(" = ?"),
                            {name}, true);
        else if (name.isEmpty())
            ForEachRowWhere(db, table, keep, QString(), {}, true);
    }
    return found;
}

Eigen::MatrixXd PerformanceRows::classified() const {
    return profile.middleCols(FirstClassifiedProfileIndex, ClassifiedMeasurementCount);
}

// Binary search, valid only while rowids ascend, as ReadPerformanceRows leaves them through the
// reader's ORDER BY. Returns the row's index in the matrices and lists, or -1 when the id is
// absent.
int PerformanceRows::indexOf(qint64 rowid) const {
    const auto at = std::lower_bound(rowids.begin(), rowids.end(), rowid);
    return at != rowids.end() && *at == rowid ? int(at - rowids.begin()) : -1;
}

// The number of rows is unknown until the read ends, so the measurements are gathered in one flat
// vector, a whole row after another, and shaped into a matrix afterwards. Names, classes, ids and
// matrix rows share one index.
PerformanceRows ReadPerformanceRows(const QSqlDatabase& db, const QString& table) {
    PerformanceRows rows;
    std::vector<double> values;
    ForEachPerformanceRow(db, table, [&](const PerformanceRecord& row) {
        rows.rowids.push_back(row.rowid);
        rows.names << row.name;
        rows.classes << row.fabricClass;
        values.insert(values.end(), row.profile, row.profile + ProfileMeasurementCount);
    });
    // The map must be row-major to match that layout: measurement k of row r stands at r ×
    // ProfileMeasurementCount + k. The assignment copies, so values may go out of scope.
    rows.profile =
        Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
            values.data(), Eigen::Index(rows.rowids.size()), ProfileMeasurementCount);
    return rows;
}

// Guards the statistics computed from the standard set, where a single NaN would spread into the
// results. The row named in the message is its place in row order counted from 1, not its row id.
Eigen::MatrixXd CompleteClassified(const PerformanceRows& standard) {
    const Eigen::MatrixXd x = standard.classified();
    for (Eigen::Index i = 0; i < x.rows(); ++i)
        if (!x.row(i).allFinite())
            throw DbError(QStringLiteral("标准面料性能表第 %1 行的测量值不全,无法计算").arg(i + 1));
    if (x.rows() < 2)
        throw DbError(QStringLiteral("标准面料性能表中不足 2 行数据,无法计算"));
    return x;
}

// Accepts a whole number from 1 to 7 however it is written: "3", " 3 " and "3.0" all give 3.
// Anything else, such as "3.5", "8" or an empty text, gives 0 for no class.
int ClassNumber(const QString& fabricClass) {
    bool ok = false;
    const double v = fabricClass.trimmed().toDouble(&ok);
    if (!ok || v != double(int(v)) || v < 1 || v > 7)
        return 0;
    return int(v);
}

std::vector<int> ClassMapPoints::groups() const {
    std::vector<int> g(rowids.size());
    for (int i = 0; i < count(); ++i)
        g[std::size_t(i)] = group(i);
    return g;
}

// Counts standard points with a NaN or infinite coordinate. The standard rows fill [0,
// standardCount) and the measured fabrics follow, an order that ReadClassMapPoints sets up.
int ClassMapPoints::incompleteStandard() const {
    int n = 0;
    for (int i = 0; i < standardCount; ++i)
        n += !(std::isfinite(xy(i, 0)) && std::isfinite(xy(i, 1)));
    return n;
}

int ClassMapPoints::incompleteFabrics() const {
    int n = 0;
    for (int i = standardCount; i < count(); ++i)
        n += !(std::isfinite(xy(i, 0)) && std::isfinite(xy(i, 1)));
    return n;
}

// Appends the standard rows first and the fabrics after them; xy, classOf and rowids must grow in
// step, as one index serves all three.
ClassMapPoints ReadClassMapPoints(const QSqlDatabase& db) {
    const PerformanceRows standard = ReadPerformanceRows(db, StandardPerformanceTable);
    // The axes come from the standard set alone, so adding or editing measured fabrics moves no
    // other point on the map.
    const ClassMapAxes axes = ClassMapPlane(CompleteClassified(standard));

    ClassMapPoints points;
    points.share[0] = axes.share[0];
    points.share[1] = axes.share[1];
    points.standardCount = standard.count();
    // Index 0 is reserved for the empty class, so fabrics without a class land there whatever
    // classes the tables hold.
    points.classes << QString();
    // Returns the position of a class text, appending it when new. The search is linear, which is
    // why the bulk loop below avoids calling it for every row.
    auto classIndex = [&](const QString& key) {
        const qsizetype at = points.classes.indexOf(key);
        if (at >= 0)
            return int(at);
        points.classes << key;
        return int(points.classes.size() - 1);
    };
    std::vector<double> xy;
    for (int i = 0; i < standard.count(); ++i) {
        const Eigen::RowVectorXd m = standard.profile.row(i).segment(FirstClassifiedProfileIndex,
                                                                     ClassifiedMeasurementCount);
        const Eigen::MatrixXd p = axes.project(m);
        xy.push_back(p(0, 0));
        xy.push_back(p(0, 1));
        points.classOf.push_back(classIndex(ClassKey(standard.classes[i])));
        points.rowids.push_back(standard.rowids[std::size_t(i)]);
    }
    // The measured fabrics may be many: read in bulk, only the columns the map needs,
    // and projected block by block.
    const QSqlRecord record = db.record(FabricPerformanceTable);
    QList<BulkColumn> columns = ClassifiedColumns(record);
    const bool hasClass = record.indexOf(QStringLiteral("类别")) >= 0;
    // Appended last, so the class column's index in a block equals ClassifiedMeasurementCount.
    if (hasClass)
        columns << BulkColumn{QStringLiteral("类别")};
    const qint64 fabrics = BulkTable::For(db)->rowCount(FabricPerformanceTable);
    xy.reserve(xy.size() + std::size_t(2 * fabrics));
    points.classOf.reserve(points.classOf.size() + std::size_t(fabrics));
    points.rowids.reserve(points.rowids.size() + std::size_t(fabrics));
    double lastClass = NaN; // classes often come in runs: look each run up once
    int lastIndex = 0;
    // A class's index by its number's bits, so that rows whose classes alternate do not
    // name their class each (an unclassed row is NaN, whose runs the check above misses).
    std::unordered_map<quint64, int> indexOfNumber;
    BulkTable::For(db)->read(FabricPerformanceTable, columns, [&](const BulkBlock& block) {
        // Views the block's memory as a column-major matrix without copying. Successive columns
        // begin stride() values apart, which may exceed the rows in use, hence the outer stride.
        const Eigen::Map<const Eigen::MatrixXd, 0, Eigen::OuterStride<>> m(
            block.column(0), Eigen::Index(block.rows()), ClassifiedMeasurementCount,
            Eigen::OuterStride<>(Eigen::Index(block.stride())));
        // A missing measurement makes its row's coordinates NaN: it is not drawn.
        const Eigen::Matrix<double, Eigen::Dynamic, 2> p = axes.project(m);
        const double* classes = hasClass ? block.column(ClassifiedMeasurementCount) : nullptr;
        for (qint64 i = 0; i < block.rows(); ++i) {
            xy.push_back(p(Eigen::Index(i), 0));
            xy.push_back(p(Eigen::Index(i), 1));
            const double c = classes ? classes[i] : NaN;
            // Written as a negated equality because NaN equals nothing: the initial NaN forces a
            // look-up on the first row, and an unclassed row always enters here.
            if (!(c == lastClass)) {
                lastClass = c;
                quint64 bits;
                // Keying by the bit pattern lets NaN be found again; as a double key it would
                // never compare equal to itself. For classes 2, 5, 2, 5 the text is built twice
                // and the last two rows only hit the map.
                std::memcpy(&bits, &c, sizeof bits);
                const auto [known, isNew] = indexOfNumber.try_emplace(bits, 0);
                if (isNew)
                    known->second =
                        classIndex(std::isfinite(c) ? QString::number(c, 'g', 15) : QString());
                lastIndex = known->second;
            }
            points.classOf.push_back(lastIndex);
            points.rowids.push_back(block.keys()[i]);
        }
    });
    points.xy = Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, 2, Eigen::RowMajor>>(
        xy.data(), Eigen::Index(points.rowids.size()), 2);
    return points;
}

// Ranks the measured fabrics by distance from one of them, with each measurement's deviation in
// the standard set supplied as the scale. The names, classes and catalogue numbers are fetched
// only for the few that remain.
SimilarFabrics FindSimilarFabrics(const QSqlDatabase& db, qint64 fabricRowid, int count) {
    const PerformanceRows standard = ReadPerformanceRows(db, StandardPerformanceTable);
    const Eigen::MatrixXd standard13 = CompleteClassified(standard);
    const Eigen::RowVectorXd deviation = ColumnSampleDeviations(standard13);
    const QStringList labels = ClassifiedMeasurementLabels();

    const QSqlRecord record = db.record(FabricPerformanceTable);
    QList<BulkColumn> columns = ClassifiedColumns(record);
    const std::unique_ptr<BulkTable> bulk = BulkTable::For(db);

    // The fabric's own measurements, as stored.
    Eigen::RowVectorXd target(ClassifiedMeasurementCount);
    for (int j = 0; j < ClassifiedMeasurementCount; ++j) {
        const QVariant v = bulk->value(FabricPerformanceTable, columns[j].name, fabricRowid);
        // A null measurement alone does not prove the row is absent, so the table's first column
        // is tried too. Only when both are null is the fabric reported as unsaved; otherwise the
        // gap stays as NaN in target.
        if (v.isNull() &&
            bulk->value(FabricPerformanceTable, record.fieldName(0), fabricRowid).isNull())
            throw DbError(QStringLiteral("当前面料尚未保存到数据库,无法查找相似面料"));
        target[j] = NumberValue(v).value_or(NaN);
    }

    // The nearest of each block, then the nearest of those: of equal distances the earlier
    // row still comes first, as the block order is the row order.
    struct Candidate {
        qint64 row;
        RowKey key;
        double distance;
        Eigen::RowVectorXd values;
    };
    std::vector<Candidate> best;
    bulk->read(FabricPerformanceTable, columns, [&](const BulkBlock& block) {
        Eigen::MatrixXd m(Eigen::Index(block.rows()), ClassifiedMeasurementCount);
        for (int j = 0; j < ClassifiedMeasurementCount; ++j)
            m.col(j) = Eigen::Map<const Eigen::VectorXd>(block.column(j), m.rows());
        // Stays -1 in every block that does not hold the fabric itself.
        int self = -1;
        for (qint64 i = 0; i < block.rows(); ++i)
            if (block.keys()[i] == fabricRowid)
                self = int(i);
        for (const Neighbour& n : NearestRows(m, target, deviation, count, self, labels))
            best.push_back(
                {block.firstRow() + n.row, block.keys()[n.row], n.distance, m.row(n.row)});
        // Merges this block's finds with the best so far. With count 2, a best of 0.3 and 0.9 and
        // a new 0.5 sort to 0.3, 0.5, 0.9, and the trim drops 0.9, so the list holds no more than
        // count between blocks.
        std::sort(best.begin(), best.end(), [](const Candidate& a, const Candidate& b) {
            return a.distance < b.distance || (a.distance == b.distance && a.row < b.row);
        });
        // A negative count ends up as an empty list, since it is raised to 0 before the conversion
        // to an unsigned size.
        if (int(best.size()) > count)
            best.resize(std::size_t(std::max(count, 0)));
    });

    // Product names may repeat, so the order decides whose number is taken. Without a row
    // identity, ORDER BY 1 sorts by the selected number itself.
    const QString productOrder = RowIdentity(db, QStringLiteral("tblProduct"));
    QSqlQuery number(db);
    if (!number.prepare(QStringLiteral("SELECT \"编号\" FROM \"tblProduct\" WHERE \"名字\" = ? "
                                       "ORDER BY %1 LIMIT 1")
                            .arg(productOrder.isEmpty() ? QStringLiteral("1") : productOrder)))
        throw DbError(DbErrorText(number.lastError()));
    SimilarFabrics result;
    result.typicalDistance = MedianClassDistance(standard13, standard.classes, deviation);
    for (const Candidate& c : best) {
        SimilarFabric s;
        s.rowid = c.key;
        s.name = bulk->value(FabricPerformanceTable, QStringLiteral("名称"), c.key).toString();
        s.fabricClass =
            bulk->value(FabricPerformanceTable, QStringLiteral("类别"), c.key).toString().trimmed();
        s.distance = c.distance;
        // j counts within the classified measurements, while the stored index counts within the
        // whole profile, hence the offset.
        for (int j : LargestDifferences(target, c.values, deviation, 3))
            s.differences.push_back({FirstClassifiedProfileIndex + j, target[j], c.values[j]});
        // The statement is prepared once and run again with a new name for each fabric found.
        number.bindValue(0, s.name);
        if (!number.exec())
            throw DbError(DbErrorText(number.lastError()));
        // A fabric whose name matches no product keeps its default catalogue number and is still
        // listed.
        if (number.next())
            s.catalogueNumber = number.value(0).toString();
        result.fabrics.push_back(s);
    }
    return result;
}
