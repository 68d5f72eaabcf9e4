#include "analysis/linkage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <numeric>
#include <thread>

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

// The nearest outside row of one relaxation: the smallest squared distance, and of equal
// ones the first position, as a single pass over all blocks would find it.
struct Nearest {
    double value = Inf;
    int pos = -1;
    void merge(const Nearest& o) {
        if (o.pos < 0)
            return;
        if (pos < 0 || o.value < value || (o.value == value && o.pos < pos))
            *this = o;
    }
};

// The blocks of one step are handed out in chunks of this many; below two chunks a step
// is not worth sharing.
constexpr int ChunkBlocks = 256;

// Threads that share out the distances of every step Prim takes. Each thread, the caller
// included, owns a range of the step's chunks: the same rows step after step, so they
// stay in that core's cache. A thread that has finished its own range takes the chunks
// still unclaimed in the others', so a step never waits for a thread the machine has not
// scheduled, only for chunks already claimed. Chunk results are merged in chunk order:
// the same tree whatever thread relaxed which chunk.
class RelaxTeam {
public:
    RelaxTeam(Outside& out, int threads, int maxChunks)
        : m_out(out), m_ranges(std::size_t(threads)), m_results(std::size_t(maxChunks)) {
        for (int t = 1; t < threads; ++t)
            m_workers.emplace_back([this, t] { Work(t); });
    }
    ~RelaxTeam() {
        m_stop.store(true);
        m_step.fetch_add(1);
        m_step.notify_all();
        for (std::thread& w : m_workers)
            w.join();
    }
    RelaxTeam(const RelaxTeam&) = delete;
    RelaxTeam& operator=(const RelaxTeam&) = delete;

    bool helps(int used) const { return !m_workers.empty() && used >= 2 * ChunkBlocks; }

    // Relaxes blocks [0, used) against the row c (cRow).
    Nearest Relax(int used, const double* c, std::int64_t cRow) {
        const int chunks = (used + ChunkBlocks - 1) / ChunkBlocks;
        m_used = used;
        m_c = c;
        m_cRow = cRow;
        m_done.store(0, std::memory_order_relaxed);
        // Every chunk of the last step is done, so no thread holds a claim on a range: a
        // late claimer reads either an exhausted range or one of this step, with this
        // step's inputs (released by the range's store).
        const std::uint64_t parts = m_ranges.size();
        for (std::uint64_t p = 0; p < parts; ++p)
            m_ranges[p].word.store(
                Range::Pack(int(p * chunks / parts), int((p + 1) * chunks / parts)),
                std::memory_order_release);
        m_step.fetch_add(1, std::memory_order_release);
        if (m_sleepers.load() > 0)
            m_step.notify_all();
        Help(0);
        for (int spins = 0; m_done.load(std::memory_order_acquire) < chunks; ++spins)
            Pause(spins);
        Nearest best;
        for (int k = 0; k < chunks; ++k)
            best.merge(m_results[std::size_t(k)]);
        return best;
    }

private:
    // One thread's share of a step: the next chunk to claim (low half) and the end of the
    // range (high half), claimed together by one fetch_add.
    struct alignas(64) Range {
        std::atomic<std::uint64_t> word{0};
        static std::uint64_t Pack(int next, int end) {
            return (std::uint64_t(std::uint32_t(end)) << 32) | std::uint32_t(next);
        }
    };

    // How long an idle worker spins for the next step before it sleeps: steps follow each
    // other within microseconds while a tree is being built.
    static constexpr int SpinsBeforeSleep = 4000;

    static void Pause(int spins) {
        if (spins < 256)
            __builtin_ia32_pause();
        else
            std::this_thread::yield();
    }

    // Relaxes the chunks left in one range; false when there was none.
    bool Drain(Range& r) {
        bool helped = false;
        for (;;) {
            const std::uint64_t seen = r.word.load(std::memory_order_acquire);
            if (std::uint32_t(seen) >= std::uint32_t(seen >> 32))
                return helped; // looked at without writing: no cache line taken for nothing
            const std::uint64_t w = r.word.fetch_add(1, std::memory_order_acq_rel);
            const std::uint32_t next = std::uint32_t(w), end = std::uint32_t(w >> 32);
            if (next >= end)
                return helped;
            Relax(int(next));
            m_done.fetch_add(1, std::memory_order_acq_rel);
            helped = true;
        }
    }

    // Its own range first, then what the others have left.
    bool Help(int self) {
        const int parts = int(m_ranges.size());
        bool helped = false;
        for (int k = 0; k < parts; ++k)
            helped |= Drain(m_ranges[std::size_t((self + k) % parts)]);
        return helped;
    }

    void Relax(int chunk) {
        const int b0 = chunk * ChunkBlocks;
        const int b1 = std::min(m_used, b0 + ChunkBlocks);
        const std::size_t first = std::size_t(b0);
        Nearest n;
        const int pos =
            RelaxAll(m_out.blocks.data() + first * m_out.stride, m_out.stride, m_out.dims,
                     m_out.best.data() + first, m_out.parent.data() + first, b1 - b0, m_c, m_cRow);
        if (pos >= 0) {
            n.pos = pos + b0 * Lanes;
            n.value = m_out.bestAt(n.pos);
        }
        m_results[std::size_t(chunk)] = n;
    }

    void Work(int self) {
        std::uint64_t seen = m_step.load(std::memory_order_acquire);
        for (;;) {
            for (int spins = 0; spins < SpinsBeforeSleep; ++spins) {
                if (m_stop.load(std::memory_order_relaxed))
                    return;
                const std::uint64_t now = m_step.load(std::memory_order_acquire);
                if (now != seen) {
                    seen = now;
                    Help(self);
                    spins = 0;
                } else {
                    __builtin_ia32_pause();
                }
            }
            // Sleep until the step changes; the count of sleepers tells the caller to wake
            // us (seen either by it, or the new step by us).
            m_sleepers.fetch_add(1);
            if (m_step.load() == seen && !m_stop.load())
                m_step.wait(seen);
            m_sleepers.fetch_sub(1);
            if (m_stop.load())
                return;
        }
    }

    Outside& m_out;
    std::vector<std::thread> m_workers;
    std::vector<Range> m_ranges;
    alignas(64) std::atomic<std::uint64_t> m_step{0};
    alignas(64) std::atomic<int> m_done{0};
    alignas(64) std::atomic<int> m_sleepers{0};
    std::atomic<bool> m_stop{false};
    // The step's inputs: written before its ranges are published, read by claimers after.
    int m_used = 0;
    const double* m_c = nullptr;
    std::int64_t m_cRow = 0;
    std::vector<Nearest> m_results;
};

int ThreadsFor(int requested, int nBlocks) {
    int threads = requested > 0 ? requested : int(std::thread::hardware_concurrency());
    threads = std::max(threads, 1);
    return std::clamp(nBlocks / (2 * ChunkBlocks), 1, threads);
}

} // namespace

std::vector<MstEdge> EuclideanMst(const Eigen::MatrixXd& points,
                                  const std::function<void(int added)>& onRows, int threads) {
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

    RelaxTeam team(out, ThreadsFor(threads, nBlocks), (nBlocks + ChunkBlocks - 1) / ChunkBlocks);
    std::vector<double> c(std::size_t(d), 0.0);
    int current = 0; // position of the row that joins the tree next
    for (int added = 1; added < n; ++added) {
        const int row = out.rowOf[current];
        for (int k = 0; k < d; ++k)
            c[k] = out.coord(current, k);
        out.remove(current);

        const int used = (out.count + Lanes - 1) / Lanes;
        int next = team.helps(used) ? team.Relax(used, c.data(), row).pos
                                    : RelaxAll(out.blocks.data(), out.stride, d, out.best.data(),
                                               out.parent.data(), used, c.data(), row);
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
                                       const std::function<void(int added)>& onRows, int threads) {
    return CutSingleLinkage(int(points.rows()), EuclideanMst(points, onRows, threads), maxClusters);
}
