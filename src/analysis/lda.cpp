#include "analysis/lda.h"

#include "data/dberror.h"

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

    // Singular as soon as the smallest singular value of the within-group square root
    // is lost in rounding next to the largest one.
    const QString singular = QStringLiteral("合并协方差矩阵不可逆,无法进行判别分类");
    if (!m_pooled.allFinite())
        throw DbError(singular);
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(m_pooled, Eigen::EigenvaluesOnly);
    if (eig.info() != Eigen::Success)
        throw DbError(singular);
    const double lmin = eig.eigenvalues().minCoeff();
    const double lmax = eig.eigenvalues().maxCoeff();
    if (!(lmin > 0.0) || !(lmax > 0.0))
        throw DbError(singular);
    const double smax = std::sqrt(lmax);
    const double ulp = std::nextafter(smax, std::numeric_limits<double>::infinity()) - smax;
    if (std::sqrt(lmin) <= double(std::max(n, p)) * ulp)
        throw DbError(singular);

    const Eigen::LLT<Eigen::MatrixXd> llt(m_pooled);
    if (llt.info() != Eigen::Success)
        throw DbError(singular);
    m_weights = llt.solve(m_means.transpose());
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
