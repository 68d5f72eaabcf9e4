#pragma once

#include "platform/progress.h"

#include <Eigen/Dense>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

// Fabric classification: the standard set is clustered into at most seven classes
// (standardise by sample deviation, principal components, single linkage), and every
// measured fabric gets its class by linear discriminant with a pooled covariance.

// The pure engine. X: N standard rows × 13 measurements; F: M fabrics × 13.
struct ClassificationResult {
    std::vector<int> standardClass; // 1..k for each standard row
    std::vector<int> fabricClass;   // 1..k for each fabric
};
// Throws DbError with a clear message (too few rows, singular pooled covariance, ...).
ClassificationResult ClassifyMatrices(const Eigen::MatrixXd& X, const Eigen::MatrixXd& F);

// The stages on their own (benchmarks, tests, the database run).
inline constexpr int MaxFabricClasses = 7;
inline constexpr int PrincipalComponentsKept = 8;
// Each column's sample standard deviation (normalised by N − 1), as the classification
// scales the measurements. X needs at least two rows.
Eigen::RowVectorXd ColumnSampleDeviations(const Eigen::MatrixXd& X);

// Z = X·Y: X scaled by its columns' sample deviations, principal components of that
// (by decreasing variance), the first eight (fewer when X has fewer columns) applied to
// the raw X. columnNames name the columns in messages (a constant column cannot be
// scaled); without them the columns are numbered.
Eigen::MatrixXd PrincipalProjection(const Eigen::MatrixXd& X, const QStringList& columnNames = {});

// The components behind PrincipalProjection: coefficients p × kept, one column per
// component by decreasing variance (each column's sign as the eigen solver gives it), and
// the variance of each kept component of the scaled data.
struct PrincipalComponents {
    Eigen::MatrixXd coefficients;
    Eigen::VectorXd variances;
    double totalVariance = 0.0; // of all components
};
PrincipalComponents ScaledPrincipalComponents(const Eigen::MatrixXd& X,
                                              const QStringList& columnNames = {});

struct ClassifyReport {
    int standardRows = 0;
    int fabrics = 0;
    std::array<int, 7> standardPerClass{}; // index 0 is class 1
    std::array<int, 7> fabricsPerClass{};
};
// Reads both tables by column position 4..16 in rowid order, computes everything, then
// writes xls标准面料性能.类别 and tbl织物性能.类别 in one transaction. On any failure
// throws DbError and leaves both tables exactly as they were. progress, when given,
// hears the stages (reading, clustering, classifying, writing) and may stop the work by
// throwing WorkCancelled, which passes through; both tables are then as they were.
ClassifyReport ClassifyFabrics(QSqlDatabase db, WorkProgress* progress = nullptr);
