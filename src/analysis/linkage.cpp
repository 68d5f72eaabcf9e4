#include "analysis/linkage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <numeric>

namespace {

// Four lanes of doubles and of row positions. On plain x86-64 the compiler splits them
// into SSE2 pairs; the avx2 clone of the kernel below uses whole 256-bit registers.
// Neither clone contracts into fused multiply-adds, so both give the same bits.
typedef double v4d __attribute__((vector_size(32)));
typedef std::int64_t v4i __attribute__((vector_size(32)));
constexpr int Lanes = 4;
constexpr double Inf = std::numeric_limits<double>::infinity();

// The vector types are only 16-byte aligned where AVX is not assumed at compile time,
// yet the avx2 clone loads whole aligned 32-byte vectors: own the alignment here.
template <class T> class AlignedArray {
public:
    AlignedArray(std::size_t n, const T& fill)
        : m_data(static_cast<T*>(std::aligned_alloc(32, Bytes(n)))) {
        if (!m_data)
            throw std::bad_alloc();
        std::fill(m_data, m_data + n, fill);
    }
    ~AlignedArray() { std::free(m_data); }
    AlignedArray(const AlignedArray&) = delete;
    AlignedArray& operator=(const AlignedArray&) = delete;
    T* data() { return m_data; }
    T& operator[](std::size_t i) { return m_data[i]; }

private:
    static std::size_t Bytes(std::size_t n) {
        return (std::max<std::size_t>(n, 1) * sizeof(T) + 31) / 32 * 32;
    }
    T* m_data;
};

// The rows not yet in the tree, packed in blocks of four: per block, d coordinate
// vectors, so one pass over the distances reads one contiguous stream. Removing a row
// moves the last row into its place.
struct Outside {
    Outside(int d, int n)
        : dims(d), stride(d), count(n),
          blocks(std::size_t(BlockCount(n)) * stride, v4d{0, 0, 0, 0}),
          best(BlockCount(n), v4d{Inf, Inf, Inf, Inf}), parent(BlockCount(n), v4i{0, 0, 0, 0}),
          rowOf(std::size_t(BlockCount(n)) * Lanes, -1) {}
    static int BlockCount(int n) { return (n + Lanes - 1) / Lanes; }

    int dims;
    int stride; // vectors per block: dims
    int count;  // rows held
    AlignedArray<v4d> blocks;
    AlignedArray<v4d> best;   // squared distance to the nearest tree row
    AlignedArray<v4i> parent; // that tree row
    std::vector<int> rowOf;   // original row of each position

    double& coord(int pos, int k) {
        return blocks[std::size_t(pos / Lanes) * stride + k][pos % Lanes];
    }
    double& bestAt(int pos) { return best[pos / Lanes][pos % Lanes]; }
    std::int64_t& parentAt(int pos) { return parent[pos / Lanes][pos % Lanes]; }

    // A slot without a row: its distances are NaN, which is never closer than anything.
    void clear(int pos) {
        for (int k = 0; k < stride; ++k)
            coord(pos, k) = std::numeric_limits<double>::quiet_NaN();
        bestAt(pos) = Inf;
    }

    void remove(int pos) {
        const int last = count - 1;
        if (pos != last) {
            for (int k = 0; k < dims; ++k)
                coord(pos, k) = coord(last, k);
            bestAt(pos) = bestAt(last);
            parentAt(pos) = parentAt(last);
            rowOf[pos] = rowOf[last];
        }
        clear(last);
        --count;
    }
};

// Folds the newly added tree row (coordinates c, row cRow) into every outside row's
// nearest squared distance, and returns the position with the smallest one (the first of
// equal ones). Distances come from the differences of the coordinates: the shortcut
// |a|² + |b|² − 2a·b loses the digits that decide between near-equal gaps as soon as
// one row lies far from the rest.
template <int D>
__attribute__((always_inline)) inline int Relax(const v4d* blocks, int stride, int dims, v4d* best,
                                                v4i* parent, int nBlocks, const double* c,
                                                std::int64_t cRow) {
    const int d = D > 0 ? D : dims;
    const v4i rowVec = {cRow, cRow, cRow, cRow};
    v4d minVal = {Inf, Inf, Inf, Inf};
    v4i minPos = {-1, -1, -1, -1};
    v4i pos = {0, 1, 2, 3};
    const v4i step = {Lanes, Lanes, Lanes, Lanes};
    for (int b = 0; b < nBlocks; ++b) {
        const v4d* blk = blocks + std::size_t(b) * stride;
        v4d acc = {0, 0, 0, 0};
        for (int k = 0; k < d; ++k) {
            const v4d diff = blk[k] - c[k];
            acc += diff * diff;
        }
        const auto closer = acc < best[b];
        const v4d nb = closer ? acc : best[b];
        best[b] = nb;
        parent[b] = closer ? rowVec : parent[b];
        const auto smaller = nb < minVal;
        minVal = smaller ? nb : minVal;
        minPos = smaller ? pos : minPos;
        pos += step;
    }
    int bestPos = -1;
    double bestVal = Inf;
    for (int l = 0; l < Lanes; ++l) {
        if (minPos[l] < 0)
            continue;
        if (bestPos < 0 || minVal[l] < bestVal || (minVal[l] == bestVal && minPos[l] < bestPos)) {
            bestVal = minVal[l];
            bestPos = int(minPos[l]);
        }
    }
    return bestPos;
}

__attribute__((target_clones("avx2", "default"))) int RelaxAll(const v4d* blocks, int stride,
                                                               int dims, v4d* best, v4i* parent,
                                                               int nBlocks, const double* c,
                                                               std::int64_t cRow) {
    // The principal-component projection has eight dimensions: give it a fixed loop.
    if (dims == 8)
        return Relax<8>(blocks, stride, dims, best, parent, nBlocks, c, cRow);
    return Relax<0>(blocks, stride, dims, best, parent, nBlocks, c, cRow);
}

} // namespace

std::vector<MstEdge> EuclideanMst(const Eigen::MatrixXd& points,
                                  const std::function<void(int added)>& onRows) {
    const int n = int(points.rows());
    // Rows without coordinates are all at distance 0: one coordinate of 0 says so, and
    // keeps a freed slot (NaN) out of every minimum.
    const int given = int(points.cols());
    const int d = std::max(given, 1);
    std::vector<MstEdge> edges;
    if (n < 2)
        return edges;
    edges.reserve(std::size_t(n) - 1);

    Outside out(d, n);
    const int nBlocks = Outside::BlockCount(n);
    for (int i = 0; i < nBlocks * Lanes; ++i) {
        if (i < n) {
            for (int k = 0; k < d; ++k)
                out.coord(i, k) = k < given ? points(i, k) : 0.0;
            out.rowOf[i] = i;
        } else {
            out.clear(i);
        }
    }

    std::vector<double> c(std::size_t(d), 0.0);
    int current = 0; // position of the row that joins the tree next
    for (int added = 1; added < n; ++added) {
        const int row = out.rowOf[current];
        for (int k = 0; k < d; ++k)
            c[k] = out.coord(current, k);
        out.remove(current);

        const int used = (out.count + Lanes - 1) / Lanes;
        int next = RelaxAll(out.blocks.data(), out.stride, d, out.best.data(), out.parent.data(),
                            used, c.data(), row);
        if (next < 0 || next >= out.count)
            next = 0; // only with non-finite input: keep the tree whole all the same
        edges.push_back(
            {int(out.parentAt(next)), out.rowOf[next], std::sqrt(std::max(out.bestAt(next), 0.0))});
        current = next;
        if (onRows && added % MstProgressRows == 0)
            onRows(added);
    }
    return edges;
}

std::vector<int> CutSingleLinkage(int n, const std::vector<MstEdge>& edges, int maxClusters) {
    std::vector<int> labels(std::size_t(std::max(n, 0)), 0);
    if (n <= 0)
        return labels;
    maxClusters = std::max(maxClusters, 1);

    // Remove the longest maxClusters − 1 edges; a later edge counts as the longer on ties.
    std::vector<int> order(edges.size());
    std::iota(order.begin(), order.end(), 0);
    const int removed = std::min<int>(maxClusters - 1, int(edges.size()));
    std::partial_sort(order.begin(), order.begin() + removed, order.end(), [&](int a, int b) {
        if (edges[a].distance != edges[b].distance)
            return edges[a].distance > edges[b].distance;
        return a > b;
    });
    std::vector<char> cut(edges.size(), 0);
    for (int i = 0; i < removed; ++i)
        cut[order[i]] = 1;

    std::vector<int> root(n);
    std::iota(root.begin(), root.end(), 0);
    auto find = [&](int x) {
        while (root[x] != x) {
            root[x] = root[root[x]];
            x = root[x];
        }
        return x;
    };
    for (std::size_t e = 0; e < edges.size(); ++e)
        if (!cut[e])
            root[find(edges[e].from)] = find(edges[e].to);

    std::vector<int> number(n, 0);
    int next = 0;
    for (int i = 0; i < n; ++i) {
        int& num = number[find(i)];
        if (num == 0)
            num = ++next;
        labels[i] = num;
    }
    return labels;
}

std::vector<int> SingleLinkageClusters(const Eigen::MatrixXd& points, int maxClusters,
                                       const std::function<void(int added)>& onRows) {
    return CutSingleLinkage(int(points.rows()), EuclideanMst(points, onRows), maxClusters);
}
