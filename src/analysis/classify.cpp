#include "analysis/classify.h"

#include "analysis/lda.h"
#include "analysis/linkage.h"
#include "analysis/numbervalue.h"
#include "data/dberrortext.h"
#include "data/transaction.h"
#include "platform/dberror.h"

#include <QMetaType>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <cmath>
#include <optional>

namespace {

const QString StandardTable = QStringLiteral("xls标准面料性能");
const QString FabricTable = QStringLiteral("tbl织物性能");
const QString ClassColumn = QStringLiteral("类别");
constexpr int FirstMeasurement = 4; // the classified measurements: columns 4..16
constexpr int MeasurementCount = 13;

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

Eigen::RowVectorXd ColumnSampleDeviations(const Eigen::MatrixXd& X) {
    const Eigen::RowVectorXd mean = X.colwise().mean();
    return ((X.rowwise() - mean).colwise().squaredNorm() / double(X.rows() - 1)).cwiseSqrt();
}

PrincipalComponents ScaledPrincipalComponents(const Eigen::MatrixXd& X,
                                              const QStringList& columnNames) {
    const Eigen::Index n = X.rows();
    const Eigen::Index p = X.cols();
    RequireStandardRows(n);
    if (!X.allFinite())
        throw DbError(QStringLiteral("标准面料的测量值中有无效数值,无法进行类别判定"));

    const Eigen::RowVectorXd stdr = ColumnSampleDeviations(X);
    for (Eigen::Index j = 0; j < p; ++j) {
        if (!(stdr[j] > 0.0) || !std::isfinite(stdr[j])) {
            const QString name = j < columnNames.size()
                                     ? columnNames[int(j)]
                                     : QStringLiteral("第 %1 个测量值").arg(j + 1);
            throw DbError(QStringLiteral("标准面料的“%1”各行数值相同(标准差为零),"
                                         "无法标准化,无法进行类别判定")
                              .arg(name));
        }
    }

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
        pc.coefficients.col(c) = eig.eigenvectors().col(p - 1 - c);
        pc.variances[c] = eig.eigenvalues()[p - 1 - c];
    }
    pc.totalVariance = eig.eigenvalues().sum();
    return pc;
}

Eigen::MatrixXd PrincipalProjection(const Eigen::MatrixXd& X, const QStringList& columnNames) {
    return X * ScaledPrincipalComponents(X, columnNames).coefficients;
}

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
    if (record.isEmpty())
        throw DbError(QStringLiteral("数据库中找不到表“%1”,无法进行类别判定").arg(table));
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

// Reads a table in rowid order, the classified measurements of each row by position.
// onRow(rowid, values) sees each row; a missing measurement stops with its table, row
// and column named.
class MeasurementReader {
public:
    MeasurementReader(const QSqlDatabase& db, const TableShape& shape)
        : m_shape(shape), m_query(db) {
        m_query.setForwardOnly(true);
        const QString sql = QStringLiteral("SELECT rowid, * FROM \"%1\" ORDER BY rowid")
                                .arg(QString(shape.name).replace(u'"', QStringLiteral("\"\"")));
        if (!m_query.exec(sql))
            throw DbError(DbErrorText(m_query.lastError()));
        m_idColumn = -1;
        if (!shape.columns.isEmpty() &&
            shape.columns.first().compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
            m_idColumn = 0;
    }

    // False at the end. values gets the thirteen measurements.
    bool next(qint64& rowid, double* values) {
        if (!m_query.next()) {
            if (m_query.lastError().isValid())
                throw DbError(DbErrorText(m_query.lastError()));
            return false;
        }
        ++m_rowNumber;
        rowid = m_query.value(0).toLongLong();
        for (int j = 0; j < MeasurementCount; ++j) {
            const int column = FirstMeasurement + j;
            const std::optional<double> v = NumberValue(m_query.value(column + 1));
            if (!v)
                throw DbError(missing(column));
            values[j] = *v;
        }
        return true;
    }

private:
    QString missing(int column) const {
        QString row = QStringLiteral("第 %1 行").arg(m_rowNumber);
        if (m_idColumn >= 0) {
            const QVariant id = m_query.value(m_idColumn + 1);
            row += QStringLiteral("(%1 为 %2)")
                       .arg(m_shape.columns[m_idColumn],
                            id.isNull() ? QStringLiteral("空") : id.toString());
        }
        return QStringLiteral("表“%1”%2的“%3”缺少数值(为空或不是数字),无法进行类别判定")
            .arg(m_shape.name, row, m_shape.columns[column]);
    }

    const TableShape& m_shape;
    QSqlQuery m_query;
    int m_idColumn = -1;
    qint64 m_rowNumber = 0;
};

void Execute(QSqlQuery& q) {
    if (!q.exec())
        throw DbError(DbErrorText(q.lastError()));
}

} // namespace

ClassifyReport ClassifyFabrics(QSqlDatabase db) {
    if (!db.isOpen())
        throw DbError(QStringLiteral("数据库没有打开,无法进行类别判定"));

    const TableShape standard = ReadShape(db, StandardTable);
    const TableShape fabrics = ReadShape(db, FabricTable);
    QStringList measurementNames;
    for (int j = 0; j < MeasurementCount; ++j)
        measurementNames << standard.columns[FirstMeasurement + j];

    // The standard set, clustered.
    std::vector<qint64> standardRowids;
    Eigen::MatrixXd X;
    {
        std::vector<double> values;
        MeasurementReader reader(db, standard);
        qint64 rowid = 0;
        double row[MeasurementCount];
        while (reader.next(rowid, row)) {
            standardRowids.push_back(rowid);
            values.insert(values.end(), row, row + MeasurementCount);
        }
        X = Eigen::Map<
            const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
            values.data(), Eigen::Index(standardRowids.size()), MeasurementCount);
    }
    RequireStandardRows(X.rows());
    const std::vector<int> standardClass =
        SingleLinkageClusters(PrincipalProjection(X, measurementNames), MaxFabricClasses);

    // The fabrics, classified block by block as they are read: only their rowids and
    // classes are kept. The discriminant is built for the first fabric, so that an empty
    // fabric table needs none.
    std::optional<LinearDiscriminant> lda;
    std::vector<qint64> fabricRowids;
    std::vector<int> fabricClass;
    {
        constexpr Eigen::Index Block = 4096;
        Eigen::MatrixXd block(Block, MeasurementCount);
        Eigen::Index filled = 0;
        auto flush = [&] {
            if (filled == 0)
                return;
            if (!lda)
                lda.emplace(X, standardClass);
            const std::size_t at = fabricClass.size();
            fabricClass.resize(at + std::size_t(filled));
            lda->classify(block.topRows(filled), fabricClass.data() + at);
            filled = 0;
        };
        MeasurementReader reader(db, fabrics);
        qint64 rowid = 0;
        double row[MeasurementCount];
        while (reader.next(rowid, row)) {
            fabricRowids.push_back(rowid);
            for (int j = 0; j < MeasurementCount; ++j)
                block(filled, j) = row[j];
            if (++filled == Block)
                flush();
        }
        flush();
    }

    // Everything is known: write both tables as one change.
    ClassifyReport report;
    report.standardRows = int(standardRowids.size());
    report.fabrics = int(fabricRowids.size());
    {
        Transaction tx(db);
        QSqlQuery update(db);
        if (!update.prepare(QStringLiteral("UPDATE \"%1\" SET \"%2\" = ? WHERE rowid = ?")
                                .arg(StandardTable, ClassColumn)))
            throw DbError(DbErrorText(update.lastError()));
        for (std::size_t i = 0; i < standardRowids.size(); ++i) {
            const int c = standardClass[i];
            update.bindValue(0, standard.numericClass ? QVariant(c) : QVariant(QString::number(c)));
            update.bindValue(1, standardRowids[i]);
            Execute(update);
            ++report.standardPerClass[c - 1];
        }

        QSqlQuery updateFabric(db);
        if (!updateFabric.prepare(QStringLiteral("UPDATE \"%1\" SET \"%2\" = ? WHERE rowid = ?")
                                      .arg(FabricTable, ClassColumn)))
            throw DbError(DbErrorText(updateFabric.lastError()));
        QVariant texts[MaxFabricClasses];
        for (int c = 0; c < MaxFabricClasses; ++c)
            texts[c] = QString::number(c + 1);
        for (std::size_t i = 0; i < fabricRowids.size(); ++i) {
            const int c = fabricClass[i];
            updateFabric.bindValue(0, texts[c - 1]);
            updateFabric.bindValue(1, fabricRowids[i]);
            Execute(updateFabric);
            ++report.fabricsPerClass[c - 1];
        }
        tx.commit();
    }
    return report;
}
