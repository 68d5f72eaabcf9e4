#include "analysis/lda.h"

#include "platform/dberror.h"

#include <algorithm>
#include <cmath>
#include <limits>

LinearDiscriminant::LinearDiscriminant(const Eigen::MatrixXd& training,
                                       const std::vector<int>& groups) {
    const Eigen::Index n = training.rows();
    const Eigen::Index p = training.cols();
    if (n == 0 || p == 0)
        throw DbError(QStringLiteral("没有训练样本,无法进行判别分类"));
    if (Eigen::Index(groups.size()) != n)
        throw DbError(QStringLiteral("训练样本与类别的行数不一致,无法进行判别分类"));

    const int k = *std::max_element(groups.begin(), groups.end());
    if (*std::min_element(groups.begin(), groups.end()) < 1)
        throw DbError(QStringLiteral("类别编号必须从 1 开始,无法进行判别分类"));
    std::vector<Eigen::Index> sizes(std::size_t(k), 0);
    for (int g : groups)
        ++sizes[g - 1];
    for (int g = 0; g < k; ++g)
        if (sizes[g] == 0)
            throw DbError(QStringLiteral("类别 %1 没有训练样本,无法进行判别分类").arg(g + 1));
    if (n <= k)
        throw DbError(QStringLiteral("标准面料的行数(%1)必须多于类别数(%2),"
                                     "无法计算合并协方差矩阵")
                          .arg(n)
                          .arg(k));

    m_means = Eigen::MatrixXd::Zero(k, p);
    for (Eigen::Index i = 0; i < n; ++i)
        m_means.row(groups[i] - 1) += training.row(i);
    for (int g = 0; g < k; ++g)
        m_means.row(g) /= double(sizes[g]);

    Eigen::MatrixXd centred(n, p);
    for (Eigen::Index i = 0; i < n; ++i)
        centred.row(i) = training.row(i) - m_means.row(groups[i] - 1);
    m_pooled = (centred.transpose() * centred) / double(n - k);

    // The square root of the pooled covariance, R with W = RᵀR, comes from a QR
    // decomposition of the deviations: it is accurate where forming W first would square
    // the condition. The discriminant is solved through R, so R itself is judged, not W.
    // The measurements are known to rounding level of their own size, so each column of
    // R is measured against the size of the measurement (the norm of its column in the
    // training rows: the same in any units): W counts as singular when R, so scaled, is
    // within max(N, p) rounding errors of a rank-deficient matrix. An exact combination of
    // other measurements is then refused, a near one well above rounding level is not.
    const QString singular = QStringLiteral("合并协方差矩阵不可逆,无法进行判别分类");
    if (n - k < p || !m_pooled.allFinite())
        throw DbError(singular);
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(centred);
    const Eigen::MatrixXd R = qr.matrixQR().topRows(p).triangularView<Eigen::Upper>();
    const Eigen::RowVectorXd size = training.colwise().norm();
    if (!(size.minCoeff() > 0.0) || !size.allFinite() || !R.allFinite())
        throw DbError(singular);
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(R * size.cwiseInverse().asDiagonal());
    const double smin = svd.singularValues().minCoeff();
    const double tolerance = double(std::max(n, p)) * std::numeric_limits<double>::epsilon();
    if (!(smin > tolerance))
        throw DbError(singular);

    // W⁻¹μ by two triangular solves with the factor of W = RᵀR / (N − k).
    const Eigen::MatrixXd factor = R / std::sqrt(double(n - k));
    const Eigen::MatrixXd half =
        factor.transpose().triangularView<Eigen::Lower>().solve(m_means.transpose());
    m_weights = factor.triangularView<Eigen::Upper>().solve(half);
    m_bias.resize(k);
    for (int g = 0; g < k; ++g)
        m_bias[g] = -0.5 * m_means.row(g).dot(m_weights.col(g));
}

void LinearDiscriminant::classify(const Eigen::Ref<const Eigen::MatrixXd>& samples,
                                  int* out) const {
    if (samples.cols() != dimensions())
        throw DbError(QStringLiteral("样本的测量值个数与训练样本不一致,无法进行判别分类"));
    const int k = groupCount();
    constexpr Eigen::Index Chunk = 8192; // keeps the score block small for any M
    Eigen::MatrixXd scores;
    for (Eigen::Index start = 0; start < samples.rows(); start += Chunk) {
        const Eigen::Index rows = std::min(Chunk, samples.rows() - start);
        scores.noalias() = samples.middleRows(start, rows) * m_weights;
        scores.rowwise() += m_bias;
        for (Eigen::Index i = 0; i < rows; ++i) {
            int best = 0;
            double bestScore = scores(i, 0);
            for (int g = 1; g < k; ++g) {
                if (scores(i, g) > bestScore) {
                    bestScore = scores(i, g);
                    best = g;
                }
            }
            out[start + i] = best + 1;
        }
    }
}

std::vector<int> LinearDiscriminant::classify(const Eigen::MatrixXd& samples) const {
    std::vector<int> out(std::size_t(samples.rows()));
    classify(samples, out.data());
    return out;
}
