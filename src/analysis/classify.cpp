#include "analysis/classify.h"

#include "analysis/lda.h"
#include "analysis/linkage.h"
#include "data/backend.h"
#include "data/bulktable.h"
#include "data/dberrortext.h"
#include "data/transaction.h"
#include "platform/dberror.h"

#include <QMetaType>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>
#include <optional>

namespace {

const QString StandardTable = QStringLiteral("xls标准面料性能");
const QString FabricTable = QStringLiteral("tbl织物性能");
const QString ClassColumn = QStringLiteral("类别");
constexpr int FirstMeasurement = 4; // the classified measurements: columns 4..16
constexpr int MeasurementCount = 13;

// Two rows are the least that work, since the sample variance divides by n − 1, which is zero for
// a single row.
void RequireStandardRows(Eigen::Index n) {
    if (n == 0)
        throw DbError(
            QStringLiteral("标准面料性能表(%1)中没有数据,无法进行类别判定").arg(StandardTable));
    if (n < 2)
        throw DbError(QStringLiteral("标准面料性能表(%1)只有 1 行数据,"
                                     "至少需要 2 行才能计算标准差")
                          .arg(StandardTable));
}

} // namespace

// Takes each column's mean away, sums the squares and divides by N − 1 before the root. A column
// 1, 2, 3 has mean 2 and squares summing to 2, so its deviation is √(2 / 2) = 1. The row count is
// not checked here: one row would give 0 / 0, a NaN, so callers must ensure two.
Eigen::RowVectorXd ColumnSampleDeviations(const Eigen::MatrixXd& X) {
    const Eigen::RowVectorXd mean = X.colwise().mean();
    return ((X.rowwise() - mean).colwise().squaredNorm() / double(X.rows() - 1)).cwiseSqrt();
}

// Works on the covariance of the scaled columns. Each scaled column has a sample variance of 1, so
// the variances sum to p but for rounding, and a measurement with large units does not dominate
// the choice of components.
PrincipalComponents ScaledPrincipalComponents(const Eigen::MatrixXd& X,
                                              const QStringList& columnNames) {
    const Eigen::Index n = X.rows();
    const Eigen::Index p = X.cols();
    RequireStandardRows(n);
    // Must come before the deviations: with NaN and infinity ruled out here, a deviation that is
    // not finite below can only come from overflow.
    if (!X.allFinite())
        throw DbError(QStringLiteral("标准面料的测量值中有无效数值,无法进行类别判定"));

    const Eigen::RowVectorXd stdr = ColumnSampleDeviations(X);
    for (Eigen::Index j = 0; j < p; ++j) {
        if (stdr[j] > 0.0 && std::isfinite(stdr[j]))
            continue;
        // The name list may be empty or shorter than the matrix is wide, so a column without a
        // name is numbered from 1.
        const QString name = j < columnNames.size() ? columnNames[int(j)]
                                                    : QStringLiteral("第 %1 个测量值").arg(j + 1);
        // Finite values whose deviations overflow are far too large, not all alike.
        if (!std::isfinite(stdr[j]))
            throw DbError(QStringLiteral("标准面料的“%1”数值太大,无法计算标准差进行标准化,"
                                         "无法进行类别判定")
                              .arg(name));
        throw DbError(QStringLiteral("标准面料的“%1”各行数值相同(标准差为零),"
                                     "无法标准化,无法进行类别判定")
                          .arg(name));
    }

    // The loop above has shown every deviation to be positive and finite, so this divides neither
    // by zero nor by NaN.
    const Eigen::MatrixXd sr = X.array().rowwise() / stdr.array();
    const Eigen::MatrixXd centred = sr.rowwise() - sr.colwise().mean();
    const Eigen::MatrixXd cov = (centred.transpose() * centred) / double(n - 1);
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(cov);
    if (eig.info() != Eigen::Success)
        throw DbError(QStringLiteral("主成分分析失败,无法进行类别判定"));

    // The solver gives increasing eigenvalues: the components come from the right.
    const Eigen::Index kept = std::min<Eigen::Index>(PrincipalComponentsKept, p);
    PrincipalComponents pc;
    pc.coefficients.resize(p, kept);
    pc.variances.resize(kept);
    for (Eigen::Index c = 0; c < kept; ++c) {
        // With 13 columns, component 0 is the solver's column 12 and component 7 its column 5.
        // Vector and variance must use the same index to stay paired.
        pc.coefficients.col(c) = eig.eigenvectors().col(p - 1 - c);
        pc.variances[c] = eig.eigenvalues()[p - 1 - c];
    }
    // Sums all p eigenvalues, not just the kept ones, so that a variance divided by it is a share
    // of the whole.
    pc.totalVariance = eig.eigenvalues().sum();
    return pc;
}

// The components are found on scaled data but multiply the unscaled rows. Not centring X first
// moves every projected row by the same vector, which leaves the distances between rows unchanged.
Eigen::MatrixXd PrincipalProjection(const Eigen::MatrixXd& X, const QStringList& columnNames) {
    return X * ScaledPrincipalComponents(X, columnNames).coefficients;
}

// Clusters the standard rows first, because their labels are what the discriminant learns from.
// Without fabrics no discriminant is built, the column count of F does not matter and fabricClass
// stays empty.
ClassificationResult ClassifyMatrices(const Eigen::MatrixXd& X, const Eigen::MatrixXd& F) {
    RequireStandardRows(X.rows());
    if (F.rows() > 0 && F.cols() != X.cols())
        throw DbError(QStringLiteral("面料与标准面料的测量值个数不一致,无法进行类别判定"));
    if (!F.allFinite())
        throw DbError(QStringLiteral("面料的测量值中有无效数值,无法进行类别判定"));

    ClassificationResult result;
    result.standardClass = SingleLinkageClusters(PrincipalProjection(X), MaxFabricClasses);
    if (F.rows() > 0)
        result.fabricClass = LinearDiscriminant(X, result.standardClass).classify(F);
    return result;
}

namespace {

struct TableShape {
    QString name;
    QStringList columns;
    bool numericClass = false; // 类别 declared as a number
};

TableShape ReadShape(const QSqlDatabase& db, const QString& table) {
    const QSqlRecord record = db.record(table);
    if (record.isEmpty()) {
        // An empty description is also what a file held locked by another program gives:
        // only a query tells the two apart.
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0")
                            .arg(DbBackend::Of(db).quote(table))) &&
            (IsDbLocked(probe.lastError()) || IsServerConnectionLost(probe.lastError())))
            throw DbError(DbErrorText(probe.lastError()));
        throw DbError(QStringLiteral("数据库中找不到表“%1”,无法进行类别判定").arg(table));
    }
    TableShape shape;
    shape.name = table;
    for (int i = 0; i < record.count(); ++i)
        shape.columns << record.fieldName(i);
    if (shape.columns.size() < FirstMeasurement + MeasurementCount)
        throw DbError(QStringLiteral("表“%1”只有 %2 列,类别判定需要第 %3 到第 %4 列的测量值")
                          .arg(table)
                          .arg(shape.columns.size())
                          .arg(FirstMeasurement + 1)
                          .arg(FirstMeasurement + MeasurementCount));
    const int cls = record.indexOf(ClassColumn);
    if (cls < 0)
        throw DbError(QStringLiteral("表“%1”中没有“%2”列,无法写入类别").arg(table, ClassColumn));
    switch (record.field(cls).metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        shape.numericClass = true;
        break;
    default:
        break;
    }
    return shape;
}

// Pairs each name with a numeric read in table order. MatrixOf and RequireMeasurements rely on
// this: block column j is table column FirstMeasurement + j.
QList<BulkColumn> MeasurementColumns(const TableShape& shape) {
    QList<BulkColumn> columns;
    for (int j = 0; j < MeasurementCount; ++j)
        columns.append({shape.columns[FirstMeasurement + j], BulkRead::Number});
    return columns;
}

// Stops with the table, row and column named when a row of the block lacks a
// measurement (NaN: a null or a value that is not a number).
// A row without one of its measurements, found while the table is being read: told once
// the read is over, since a server connection serves no other query during it.
struct MissingMeasurement {
    qint64 position = 0; // from 0
    RowKey key = 0;
    int measurement = 0;
};

void RequireMeasurements(const BulkBlock& block) {
    for (qint64 i = 0; i < block.rows(); ++i)
        for (int j = 0; j < MeasurementCount; ++j)
            if (std::isnan(block.column(j)[i]))
                throw MissingMeasurement{block.firstRow() + i, block.keys()[i], j};
}

// Reads the measurements of shape's table block by block; a missing one is reported with
// the row that lacks it (and its ID, when the table has one).
void ReadMeasurements(BulkTable& bulk, const TableShape& shape, const QList<BulkColumn>& columns,
                      const BulkTable::BlockFn& onBlock) {
    try {
        bulk.read(shape.name, columns, [&](const BulkBlock& block) {
            RequireMeasurements(block);
            onBlock(block);
        });
    } catch (const MissingMeasurement& m) {
        QString row = QStringLiteral("第 %1 行").arg(m.position + 1);
        if (!shape.columns.isEmpty() &&
            shape.columns.first().compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0) {
            const QVariant id = bulk.value(shape.name, shape.columns.first(), m.key);
            row +=
                QStringLiteral("(%1 为 %2)")
                    .arg(shape.columns.first(), id.isNull() ? QStringLiteral("空") : id.toString());
        }
        throw DbError(QStringLiteral("表“%1”%2的“%3”缺少数值(为空或不是数字),无法进行类别判定")
                          .arg(shape.name, row, shape.columns[FirstMeasurement + m.measurement]));
    }
}

using BlockMatrix = Eigen::Map<const Eigen::MatrixXd, 0, Eigen::OuterStride<>>;

// Views the block's memory as a matrix without copying. Columns start stride() values apart, which
// may be more than the rows the block holds. The view must not outlive the block's data, so
// ClassifyFabrics uses it within the read callback.
BlockMatrix MatrixOf(const BulkBlock& block) {
    return BlockMatrix(block.column(0), block.rows(), MeasurementCount,
                       Eigen::OuterStride<>(block.stride()));
}

} // namespace

ClassifyReport ClassifyFabrics(QSqlDatabase db, WorkProgress* observer) {
    const ProgressReport progress(observer);
    if (!db.isOpen())
        throw DbError(QStringLiteral("数据库没有打开,无法进行类别判定"));

    const TableShape standard = ReadShape(db, StandardTable);
    const TableShape fabrics = ReadShape(db, FabricTable);
    QStringList measurementNames;
    for (int j = 0; j < MeasurementCount; ++j)
        measurementNames << standard.columns[FirstMeasurement + j];

    const std::unique_ptr<BulkTable> bulk = BulkTable::For(db);

    // The standard set, clustered. Rows are counted only for an observer: a count reads
    // the whole table once more.
    std::vector<RowKey> standardKeys;
    Eigen::MatrixXd X(0, MeasurementCount);
    progress.stage(WorkStage::Reading, progress ? bulk->rowCount(StandardTable) : 0);
    ReadMeasurements(*bulk, standard, MeasurementColumns(standard), [&](const BulkBlock& block) {
        const qint64 end = block.firstRow() + block.rows();
        if (end > X.rows())
            X.conservativeResize(std::max<qint64>(end, 2 * X.rows()), Eigen::NoChange);
        X.middleRows(block.firstRow(), block.rows()) = MatrixOf(block);
        standardKeys.insert(standardKeys.end(), block.keys(), block.keys() + block.rows());
        progress.advance(end);
    });
    X.conservativeResize(Eigen::Index(standardKeys.size()), Eigen::NoChange);
    RequireStandardRows(X.rows());

    // Prim's algorithm does less for every row it adds: the work done after a rows of n
    // is about a·n − a²/2.
    const qint64 n = X.rows();
    progress.stage(WorkStage::Clustering, n * n / 2);
    const std::vector<int> standardClass = SingleLinkageClusters(
        PrincipalProjection(X, measurementNames), MaxFabricClasses,
        [&](int added) { progress.advance(qint64(added) * n - qint64(added) * added / 2); });

    // The fabrics, classified block by block as they are read: only their keys and
    // classes are kept. The discriminant is built for the first fabric, so that an empty
    // fabric table needs none.
    std::optional<LinearDiscriminant> lda;
    std::vector<RowKey> fabricKeys;
    std::vector<int> fabricClass;
    progress.stage(WorkStage::Classifying, progress ? bulk->rowCount(FabricTable) : 0);
    ReadMeasurements(*bulk, fabrics, MeasurementColumns(fabrics), [&](const BulkBlock& block) {
        if (!lda)
            lda.emplace(X, standardClass);
        const std::size_t at = fabricClass.size();
        fabricClass.resize(at + std::size_t(block.rows()));
        lda->classify(MatrixOf(block), fabricClass.data() + at);
        fabricKeys.insert(fabricKeys.end(), block.keys(), block.keys() + block.rows());
        progress.advance(block.firstRow() + block.rows());
    });

    // Everything is known: write both tables as one change.
    ClassifyReport report;
    report.standardRows = int(standardKeys.size());
    report.fabrics = int(fabricKeys.size());
    {
        std::vector<BulkValue> values(standardKeys.size());
        const BulkStore standardStore =
            standard.numericClass ? BulkStore::Integer : BulkStore::Text;
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = {double(standardClass[i]), standardStore};
            ++report.standardPerClass[standardClass[i] - 1];
        }
        const qint64 standardRows = qint64(standardKeys.size());
        progress.stage(WorkStage::Writing, standardRows + qint64(fabricKeys.size()));
        Transaction tx(db);
        bulk->write(
            StandardTable, ClassColumn, standardKeys, values,
            [&](qint64 done) { progress.advance(done); }, ChangeAction::Classified);
        values.resize(fabricKeys.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = {double(fabricClass[i]), BulkStore::Text};
            ++report.fabricsPerClass[fabricClass[i] - 1];
        }
        bulk->write(
            FabricTable, ClassColumn, fabricKeys, values,
            [&](qint64 done) { progress.advance(standardRows + done); }, ChangeAction::Classified);
        tx.commit();
    }
    return report;
}
