#!/usr/bin/python3
"""The same classification with NumPy, SciPy and scikit-learn, on the data that
bench_classify wrote, timed stage by stage and compared with bench_classify's results.

    /usr/bin/python3 bench/compare_scipy.py DIR            # after: bench_classify N M --dir DIR
    /usr/bin/python3 bench/compare_scipy.py DIR --linkage  # after: bench_classify --linkage N --dir DIR
                                                           # (also fastcluster, when installed)
"""

import os
import resource
import sys
import time

import numpy as np
from scipy.cluster.hierarchy import fcluster, linkage


def peak_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def best_of(repeats, f):
    best, result = None, None
    for _ in range(repeats):
        t = time.perf_counter()
        result = f()
        elapsed = time.perf_counter() - t
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def same_partition(a, b):
    """True when the two labellings group the rows alike (labels may differ)."""
    pairs = set(zip(a.tolist(), b.tolist()))
    return len(pairs) == len(set(a.tolist())) == len(set(b.tolist()))


def projection(X):
    stdr = X.std(axis=0, ddof=1)
    sr = X / stdr
    cov = np.cov(sr, rowvar=False)  # centred columns, N - 1
    w, v = np.linalg.eigh(cov)
    order = np.argsort(w)[::-1]
    Y = v[:, order[:8]]
    return X @ Y


def single_linkage(Z):
    L = linkage(Z, method="single", metric="euclidean")
    return fcluster(L, 7, criterion="maxclust")


def lda(X, T, F):
    from sklearn.discriminant_analysis import LinearDiscriminantAnalysis

    k = len(np.unique(T))
    model = LinearDiscriminantAnalysis(priors=np.full(k, 1.0 / k))
    model.fit(X, T)
    return model.predict(F)


def full(folder):
    X = np.load(os.path.join(folder, "X.npy"))
    F = np.load(os.path.join(folder, "F.npy"))
    base = peak_mib()
    print(f"data: N = {X.shape[0]} standard rows, M = {F.shape[0]} fabrics")
    t_pca, Z = best_of(3, lambda: projection(X))
    t_link, T = best_of(3, lambda: single_linkage(Z))
    t_lda, cls = best_of(3, lambda: lda(X, T, F))
    print("NumPy / SciPy / scikit-learn (best of 3):")
    print(f"  standardise + PCA   {t_pca:9.4f} s")
    print(f"  single linkage      {t_link:9.4f} s")
    print(f"  LDA (fit+predict)   {t_lda:9.4f} s")
    print(f"  total               {t_pca + t_link + t_lda:9.4f} s")
    print(f"peak memory (ru_maxrss): {peak_mib():.1f} MiB ({base:.1f} MiB after loading)")

    cpp_T = np.load(os.path.join(folder, "cpp_T.npy"))
    cpp_cls = np.load(os.path.join(folder, "cpp_class.npy"))
    print(f"clusters: SciPy {len(np.unique(T))}, bench_classify {len(np.unique(cpp_T))}")
    print(f"standard partition identical up to relabelling: {same_partition(T, cpp_T)}")
    # Map SciPy's cluster numbers onto bench_classify's through the standard rows.
    mapping = {s: c for s, c in zip(T.tolist(), cpp_T.tolist())}
    mapped = np.array([mapping.get(v, -1) for v in cls.tolist()])
    agree = float(np.mean(mapped == cpp_cls)) if len(cls) else 1.0
    print(f"fabric classes agreeing: {agree * 100:.4f} % of {len(cls)}")


def fastcluster_single_linkage(Z):
    # fastcluster's memory-saving variant works on the vectors, as ours does, instead of
    # a condensed distance matrix of N²/2 doubles.
    import fastcluster

    L = fastcluster.linkage_vector(Z, method="single", metric="euclidean")
    return fcluster(L, 7, criterion="maxclust")


def linkage_only(folder):
    Z = np.load(os.path.join(folder, "Z.npy"))
    cpp_T = np.load(os.path.join(folder, "cpp_linkage_T.npy"))
    base = peak_mib()
    n = Z.shape[0]
    matrix_gib = n * (n - 1) / 2 * 8 / 2**30
    if matrix_gib > 8:
        print(f"SciPy single linkage skipped: its distance matrix would take {matrix_gib:.1f} GiB")
    else:
        t, T = best_of(1, lambda: single_linkage(Z))
        print(f"SciPy single linkage, N = {n}: {t:.4f} s")
        print(f"peak memory (ru_maxrss): {peak_mib():.1f} MiB ({base:.1f} MiB after loading)")
        print(f"partition identical up to relabelling: {same_partition(T, cpp_T)}")
    try:
        t, T = best_of(1, lambda: fastcluster_single_linkage(Z))
    except ImportError:
        print("fastcluster not installed (Debian python3-fastcluster): its figure skipped")
        return
    print(f"fastcluster linkage_vector single, N = {Z.shape[0]}: {t:.4f} s")
    print(f"partition identical up to relabelling: {same_partition(T, cpp_T)}")


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    if len(sys.argv) > 2 and sys.argv[2] == "--linkage":
        linkage_only(sys.argv[1])
    else:
        full(sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
