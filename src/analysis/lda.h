#pragma once

#include <Eigen/Dense>
#include <vector>

// Linear discriminant classification: every group is a normal density with its own mean
// and one covariance pooled over all groups (within-group scatter divided by N − k);
// with equal priors, a sample goes to the group of highest posterior, which is the group
// of highest linear score x·W⁻¹μ − ½ μ·W⁻¹μ.
class LinearDiscriminant {
public:
    // training: N rows × p measurements; groups: N numbers from 1 to k, each present.
    // Throws DbError when the groups do not fit or the pooled covariance is singular.
    LinearDiscriminant(const Eigen::MatrixXd& training, const std::vector<int>& groups);

    int groupCount() const { return int(m_means.rows()); }
    int dimensions() const { return int(m_means.cols()); }
    const Eigen::MatrixXd& means() const { return m_means; }             // k × p
    const Eigen::MatrixXd& pooledCovariance() const { return m_pooled; } // p × p

    // The group (1..k) of every row of samples (M × p) into out[0..M). Of equal scores
    // the lower group number wins.
    void classify(const Eigen::Ref<const Eigen::MatrixXd>& samples, int* out) const;
    std::vector<int> classify(const Eigen::MatrixXd& samples) const;

private:
    Eigen::MatrixXd m_means;
    Eigen::MatrixXd m_pooled;
    Eigen::MatrixXd m_weights; // p × k: W⁻¹μ_g per column
    Eigen::RowVectorXd m_bias; // k: −½ μ_g·W⁻¹μ_g
};
