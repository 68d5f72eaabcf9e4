#pragma once

#include <Eigen/Dense>
#include <functional>
#include <vector>

// Single-linkage clustering without a distance matrix: the single-linkage tree is the
// Euclidean minimum spanning tree, which Prim's algorithm builds computing each
// distance when it needs it (O(N²) time, O(N·d) memory).

struct MstEdge {
    int from = 0;          // row already in the tree
    int to = 0;            // row added by this edge
    double distance = 0.0; // Euclidean distance between the two rows
};

// The minimum spanning tree of the rows of points under Euclidean distance, in the order
// Prim's algorithm adds the rows (starting with row 0). N − 1 edges; none for N < 2.
// onRows(added), when given, hears every MstProgressRows rows added to the tree and may
// throw to stop. The distances of each step are shared out over `threads` threads (0: one
// per core of the machine; large inputs only); the tree is the same for any number.
inline constexpr int MstProgressRows = 256;
std::vector<MstEdge> EuclideanMst(const Eigen::MatrixXd& points,
                                  const std::function<void(int added)>& onRows = {},
                                  int threads = 0);

// Cuts a single-linkage tree given as its minimum spanning tree over n rows so that at
// most maxClusters clusters remain (the longest maxClusters − 1 edges are removed; of
// equal lengths, the edge added later by Prim counts as the longer). Clusters are
// numbered from 1 in order of their first row.
std::vector<int> CutSingleLinkage(int n, const std::vector<MstEdge>& edges, int maxClusters);

// EuclideanMst followed by CutSingleLinkage.
std::vector<int> SingleLinkageClusters(const Eigen::MatrixXd& points, int maxClusters,
                                       const std::function<void(int added)>& onRows = {},
                                       int threads = 0);
