#include "analysis/grading.h"

#include "analysis/numbervalue.h"
#include "data/backend.h"
#include "data/bulktable.h"
#include "data/currentdb.h"
#include "data/dberrortext.h"
#include "data/recordset.h"
#include "data/transaction.h"
#include "data/valuetypes.h"
#include "platform/dberror.h"

#include <QMetaType>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>
#include <optional>

namespace {

// What differs between the two kinds of seam. The signs of the terms are not held here but fixed
// in Score, so the coefficients are stored as positive numbers.
struct SeamKind {
    double c[6];   // coefficients of x1..x6
    double offset; // added to the score before the grade is formed
    const char16_t* view;
    const char16_t* gradeTable;
};

const SeamKind SingleSeam{{0.037, 0.432, 1.177, 0.462, 0.34, 0.0171},
                          6.221,
                          u"viw单缝",
                          u"xls单线缝缝纫皱缩标样等级特征参数"};
const SeamKind DoubleSeam{{0.009, 0.929, 0.742, 0.129, 0.181, 0.114},
                          9.698,
                          u"viw双缝",
                          u"xls双线缝缝纫皱缩标样等级特征参数"};

const SeamKind& KindOf(bool doubleSeam) {
    return doubleSeam ? DoubleSeam : SingleSeam;
}

// The feature columns, in the order of x1..x6.
const char16_t* const FeatureColumns[6] = {
    u"图像灰度标准差",
    u"图像熵",
    u"小波能量",
    u"第5分析尺度水平细节系数标准差",
    u"第5分析尺度水平对角系数标准差",
    u"第4分析尺度水平细节系数标准差",
};
const QString DoubleSeamColumn = QStringLiteral("双线缝");
const QString GradeColumn = QStringLiteral("客观类别");
const QString SeamTable = QStringLiteral("tbl线缝");

// Strictly left to right, every product rounded on its own: the order is part of the
// result, so no contraction into fused multiply-adds either.
__attribute__((optimize("fp-contract=off"))) double Score(const SeamKind& k, const double (&x)[6],
                                                          const double (&a)[6]) {
    // The x1 and x5 terms are added, the other four subtracted, and the addends all go in with a
    // plus. With the single-seam coefficients, every x at 1 and every a at 0, the score is
    // -1.7111.
    double s = a[0];
    s += k.c[0] * x[0];
    s -= k.c[1] * x[1];
    s += a[1];
    s -= k.c[2] * x[2];
    s += a[2];
    s -= k.c[3] * x[3];
    s += a[3];
    s += k.c[4] * x[4];
    s += a[4];
    s -= k.c[5] * x[5];
    s += a[5];
    return s;
}

QString NotYesNo(const QString& where, const QVariant& stored) {
    return QStringLiteral("%1的“%2”既不是是也不是否(“%3”),无法进行级别判定")
        .arg(where, DoubleSeamColumn, stored.toString());
}

// 双线缝: yes selects the double seam; no or missing the single one.
bool IsDoubleSeam(const QVariant& v) {
    const YesNo yes = ReadYesNo(v);
    if (yes == YesNo::Unreadable)
        throw DbError(NotYesNo(QStringLiteral("当前记录"), v));
    return yes == YesNo::Yes;
}

QString ViewMissingRow(const QString& view) {
    return QStringLiteral("视图“%1”中没有数据,无法进行级别判定").arg(view);
}

QString ViewTooNarrow(const QString& view) {
    return QStringLiteral("视图“%1”不足 6 列,无法进行级别判定").arg(view);
}

QString ViewValueMissing(const QString& view, int position, const QString& column) {
    return QStringLiteral("视图“%1”第一行的第 %2 列(“%3”)没有数值,无法进行级别判定")
        .arg(view)
        .arg(position + 1)
        .arg(column);
}

QString CountFailed(const QString& table) {
    return QStringLiteral("无法读取表“%1”的行数,无法进行级别判定").arg(table);
}

} // namespace

int RoundToInt16(double value) {
    // NaN would slip through the range test below, since its comparisons are false, and converting
    // it to int is undefined.
    if (!std::isfinite(value))
        throw DbError(QStringLiteral("级别计算结果不是有效数值,无法进行级别判定"));
    // Taking the floor first lets one rule serve both signs: 2.5 has floor 2, even, and stays 2;
    // 3.5 goes to 4; -2.5 has floor -3, odd, and goes up to -2.
    const double f = std::floor(value);
    const double frac = value - f; // exact
    double r = f;
    if (frac > 0.5 || (frac == 0.5 && std::fmod(f, 2.0) != 0.0))
        r = f + 1.0;
    // The rounded value is tested, not the input: 32767.4 passes as 32767, while 32767.5 becomes
    // 32768 and is refused.
    if (r < -32768.0 || r > 32767.0)
        throw DbError(QStringLiteral("级别计算结果 %1 超出整数范围(-32768 到 32767),"
                                     "无法进行级别判定")
                          .arg(value, 0, 'g', 15));
    return int(r);
}

double SeamPuckerGrade(bool doubleSeam, const double (&x)[6], const double (&a)[6], long long n) {
    const SeamKind& kind = KindOf(doubleSeam);
    const double s = Score(kind, x, a);
    if (doubleSeam) {
        // Rounded before dividing: the grade is in general a fraction.
        const int k = RoundToInt16(s + kind.offset);
        // With s + offset = 12.5 and n = 4 this gives 12 / 5 = 2.4. The + 1 keeps the divisor from
        // being zero when the grade table is empty.
        return double(k) / double(n + 1);
    }
    // Here the division comes first: the same 12.5 and n = 4 give 2.5, which rounds to 2.
    return double(RoundToInt16((s + kind.offset) / double(n + 1)));
}

void GradeSeamPucker(clsCurrentDb& db, Recordset& seams) {
    if (!seams.hasCurrent())
        throw DbError(QStringLiteral("没有当前记录,无法进行级别判定"));

    double x[6];
    for (int i = 0; i < 6; ++i) {
        const QString column = QString::fromUtf16(FeatureColumns[i]);
        const std::optional<double> v = NumberValue(seams.value(column));
        if (!v)
            throw DbError(QStringLiteral("当前记录的“%1”没有数值,无法进行级别判定").arg(column));
        x[i] = *v;
    }
    const bool doubleSeam = IsDoubleSeam(seams.value(DoubleSeamColumn));
    const SeamKind& kind = KindOf(doubleSeam);
    const QString view = QString::fromUtf16(kind.view);
    const QString gradeTable = QString::fromUtf16(kind.gradeTable);

    double a[6];
    {
        const auto rs = db.OpenRecordset(QStringLiteral("Select * from ") + view);
        if (!rs->hasCurrent())
            throw DbError(ViewMissingRow(view));
        if (rs->fieldCount() < 6)
            throw DbError(ViewTooNarrow(view));
        for (int i = 0; i < 6; ++i) {
            const std::optional<double> v = NumberValue(rs->value(i));
            if (!v)
                throw DbError(ViewValueMissing(view, i, rs->fieldName(i)));
            a[i] = *v;
        }
    }

    long long n = 0;
    {
        const auto rs = db.OpenRecordset(QStringLiteral("Select count(*) from ") + gradeTable);
        bool ok = false;
        if (rs->hasCurrent())
            n = rs->value(0).toLongLong(&ok);
        if (!ok)
            throw DbError(CountFailed(gradeTable));
    }

    const double grade = SeamPuckerGrade(doubleSeam, x, a, n);
    seams.setValue(GradeColumn, doubleSeam ? QVariant(grade) : QVariant(int(grade)));
    seams.setChangeAction(GradeColumn, ChangeAction::Graded);
}

namespace {

// The view's six addends and the grade table's row count for one seam kind, read the
// first time a seam of that kind needs them.
struct KindInputs {
    bool loaded = false;
    double a[6] = {};
    long long n = 0;
    QString problem; // why they could not be read; told only when a seam of the kind is met
};

void LoadKind(const QSqlDatabase& db, const SeamKind& kind, KindInputs& in) {
    const QString view = QString::fromUtf16(kind.view);
    const QString gradeTable = QString::fromUtf16(kind.gradeTable);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT * FROM ") + DbBackend::Of(db).quote(view)))
        throw DbError(DbErrorText(q.lastError()));
    if (!q.next())
        throw DbError(ViewMissingRow(view));
    const QSqlRecord rec = q.record();
    if (rec.count() < 6)
        throw DbError(ViewTooNarrow(view));
    for (int i = 0; i < 6; ++i) {
        const std::optional<double> v = NumberValue(q.value(i));
        if (!v)
            throw DbError(ViewValueMissing(view, i, rec.fieldName(i)));
        in.a[i] = *v;
    }
    QSqlQuery c(db);
    c.setForwardOnly(true);
    if (!c.exec(QStringLiteral("SELECT count(*) FROM ") + DbBackend::Of(db).quote(gradeTable)))
        throw DbError(DbErrorText(c.lastError()));
    bool ok = false;
    if (c.next())
        in.n = c.value(0).toLongLong(&ok);
    if (!ok)
        throw DbError(CountFailed(gradeTable));
    in.loaded = true;
}

// Reads both kinds' inputs now: a server connection serves nothing else while the seams'
// COPY is open, so the block reader must not ask for them in the middle of it.
void LoadKinds(const QSqlDatabase& db, KindInputs (&inputs)[2]) {
    for (int k = 0; k < 2; ++k) {
        try {
            LoadKind(db, KindOf(k == 1), inputs[k]);
        } catch (const DbError& e) {
            inputs[k].problem = e.text();
        }
    }
}

// A row whose feature has no value: where it stands, told once the read is over.
struct MissingFeature {
    qint64 position = 0; // from 0
    RowKey key = 0;
    int feature = 0; // 0..5 the features; 6: 双线缝, which says neither yes nor no
};

} // namespace

int GradeAllSeams(QSqlDatabase db, WorkProgress* observer) {
    const ProgressReport progress(observer);
    if (!db.isOpen())
        throw DbError(QStringLiteral("数据库没有打开,无法进行级别判定"));

    const QSqlRecord rec = db.record(SeamTable);
    QList<BulkColumn> columns;
    for (int i = 0; i < 6; ++i) {
        const QString name = QString::fromUtf16(FeatureColumns[i]);
        if (rec.indexOf(name) < 0)
            throw DbError(
                QStringLiteral("表“%1”中没有“%2”列,无法进行级别判定").arg(SeamTable, name));
        columns.append({name, BulkRead::Number});
    }
    const int kindAt = rec.indexOf(DoubleSeamColumn);
    if (kindAt < 0 || rec.indexOf(GradeColumn) < 0)
        throw DbError(QStringLiteral("表“%1”中没有“%2”列,无法进行级别判定")
                          .arg(SeamTable, kindAt < 0 ? DoubleSeamColumn : GradeColumn));
    columns.append({DoubleSeamColumn, BulkRead::Flag});
    const int idAt = rec.indexOf(QStringLiteral("ID"));

    const std::unique_ptr<BulkTable> bulk = BulkTable::For(db);
    KindInputs inputs[2];
    LoadKinds(db, inputs);
    std::vector<RowKey> keys;
    std::vector<BulkValue> grades;
    // Rows are counted only for an observer: a count reads the whole table once more.
    progress.stage(WorkStage::Grading, progress ? bulk->rowCount(SeamTable) : 0);
    try {
        bulk->read(SeamTable, columns, [&](const BulkBlock& block) {
            for (qint64 r = 0; r < block.rows(); ++r) {
                double x[6];
                for (int i = 0; i < 6; ++i) {
                    x[i] = block.column(i)[r];
                    if (std::isnan(x[i]))
                        throw MissingFeature{block.firstRow() + r, block.keys()[r], i};
                }
                if (std::isnan(block.column(6)[r]))
                    throw MissingFeature{block.firstRow() + r, block.keys()[r], 6};
                const bool doubleSeam = block.column(6)[r] != 0.0;
                const KindInputs& in = inputs[doubleSeam ? 1 : 0];
                if (!in.loaded)
                    throw DbError(in.problem);
                const double grade = SeamPuckerGrade(doubleSeam, x, in.a, in.n);
                keys.push_back(block.keys()[r]);
                grades.push_back({grade, doubleSeam ? BulkStore::Real : BulkStore::Integer});
            }
            progress.advance(block.firstRow() + block.rows());
        });
    } catch (const MissingFeature& m) {
        // The read has ended: the connection may be asked for the row's ID now.
        QString row = QStringLiteral("第 %1 行").arg(m.position + 1);
        if (idAt >= 0)
            row += QStringLiteral("(ID 为 %1)")
                       .arg(bulk->value(SeamTable, rec.fieldName(idAt), m.key).toString());
        if (m.feature == 6) // 双线缝 says neither yes nor no
            throw DbError(NotYesNo(QStringLiteral("表“%1”%2").arg(SeamTable, row),
                                   bulk->value(SeamTable, DoubleSeamColumn, m.key)));
        throw DbError(QStringLiteral("表“%1”%2的“%3”没有数值,无法进行级别判定")
                          .arg(SeamTable, row, QString::fromUtf16(FeatureColumns[m.feature])));
    }

    progress.stage(WorkStage::Writing, qint64(keys.size()));
    Transaction tx(db);
    bulk->write(
        SeamTable, GradeColumn, keys, grades, [&](qint64 done) { progress.advance(done); },
        ChangeAction::Graded);
    tx.commit();
    return int(grades.size());
}
