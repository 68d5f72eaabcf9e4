// Benchmark of the fabric classification.
//
//   bench_classify N M [--dir DIR]   N standard rows × M fabrics: the compute stages,
//                                    peak memory, and `orlevan-admin classify` on a
//                                    generated database against the bare SQLite work
//   bench_classify --linkage N [--dir DIR]
//                                    single linkage alone on N points in 8 dimensions
//
// The data and this program's results are written to DIR as .npy files, so that
// bench/compare_scipy.py can run SciPy and scikit-learn on the same data and compare.

#include "analysis/classify.h"
#include "analysis/lda.h"
#include "analysis/linkage.h"
#include "data/schema.h"
#include "data/transaction.h"
#include "platform/dberror.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>
#include <sys/resource.h>

namespace {

double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
}

// A .npy file (version 1.0, C order) that numpy.load reads.
void WriteNpy(const QString& path, const char* descr, const void* data, std::size_t itemSize,
              long long rows, long long cols) {
    QByteArray header = QByteArrayLiteral("{'descr': '") + descr +
                        QByteArrayLiteral("', 'fortran_order': False, 'shape': (") +
                        QByteArray::number(rows) +
                        (cols > 0 ? ", " + QByteArray::number(cols) + ")" : QByteArray(",)")) +
                        QByteArrayLiteral(", }");
    const int total = 10 + int(header.size()) + 1;
    header.append(QByteArray((64 - total % 64) % 64, ' '));
    header.append('\n');
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw DbError(QStringLiteral("cannot write %1").arg(path));
    f.write("\x93NUMPY\x01\x00", 8);
    const quint16 len = quint16(header.size());
    f.write(reinterpret_cast<const char*>(&len), 2);
    f.write(header);
    f.write(static_cast<const char*>(data), qint64(itemSize) * rows * std::max<long long>(cols, 1));
}

void WriteMatrix(const QString& path, const Eigen::MatrixXd& m) {
    const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> r = m;
    WriteNpy(path, "<f8", r.data(), sizeof(double), r.rows(), r.cols());
}

void WriteLabels(const QString& path, const std::vector<int>& v) {
    std::vector<qint32> w(v.begin(), v.end());
    WriteNpy(path, "<i4", w.data(), sizeof(qint32), (long long)w.size(), 0);
}

// Seven groups of fabrics: centres spread over the measurement ranges, rows scattered
// around them.
struct Generator {
    std::mt19937_64 rng{20240611};
    Eigen::MatrixXd centres;
    Eigen::RowVectorXd spread;

    Generator() {
        std::uniform_real_distribution<double> u(0.0, 100.0);
        centres.resize(7, 13);
        for (int g = 0; g < 7; ++g)
            for (int j = 0; j < 13; ++j)
                centres(g, j) = u(rng);
        spread.resize(13);
        for (int j = 0; j < 13; ++j)
            spread[j] = 0.5 + 0.1 * j;
    }
    Eigen::MatrixXd rows(long long n) {
        std::normal_distribution<double> noise;
        Eigen::MatrixXd m(n, 13);
        for (long long i = 0; i < n; ++i) {
            const int g = int(i % 7);
            for (int j = 0; j < 13; ++j)
                m(i, j) = centres(g, j) + spread[j] * noise(rng);
        }
        return m;
    }
};

template <class F> double Best(int repeats, F&& f) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

QString Quoted(const QString& s) {
    return QLatin1Char('"') + s + QLatin1Char('"');
}

class Connection {
public:
    Connection(const QString& path, const QString& name) : m_name(name) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            throw DbError(db.lastError().text());
    }
    ~Connection() {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

void Exec(QSqlQuery& q) {
    if (!q.exec())
        throw DbError(q.lastError().text());
}

void Fill(QSqlDatabase db, const QString& table, const Eigen::MatrixXd& m) {
    const QSqlRecord rec = db.record(table);
    QStringList names, marks;
    for (int i = 1; i < rec.count(); ++i) { // every column after the auto number
        names << Quoted(rec.fieldName(i));
        marks << QStringLiteral("?");
    }
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                       .arg(Quoted(table), names.join(u','), marks.join(u','))))
        throw DbError(q.lastError().text());
    for (Eigen::Index r = 0; r < m.rows(); ++r) {
        q.bindValue(0, QStringLiteral("面料%1").arg(r + 1)); // 名称
        q.bindValue(1, 1.0);                                 // F-1
        q.bindValue(2, 2.0);                                 // F-2
        for (int j = 0; j < 13; ++j)
            q.bindValue(3 + j, m(r, j));
        q.bindValue(16, 3.0);       // W
        q.bindValue(17, QString()); // 类别
        Exec(q);
    }
}

// What the classification must do with the database at the least: read every row of
// both tables with its thirteen measurements in rowid order, then write every 类别 in
// one transaction.
void BareSqlite(const QString& path) {
    Connection c(path, QStringLiteral("bare"));
    QSqlDatabase db = c.db();
    const QString tables[2] = {QStringLiteral("xls标准面料性能"), QStringLiteral("tbl织物性能")};
    std::vector<qint64> rowids[2];
    double sink = 0.0;
    for (int t = 0; t < 2; ++t) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(
                QStringLiteral("SELECT rowid, * FROM %1 ORDER BY rowid").arg(Quoted(tables[t]))))
            throw DbError(q.lastError().text());
        while (q.next()) {
            rowids[t].push_back(q.value(0).toLongLong());
            for (int j = 0; j < 13; ++j)
                sink += q.value(5 + j).toDouble();
        }
    }
    Transaction tx(db);
    for (int t = 0; t < 2; ++t) {
        QSqlQuery u(db);
        if (!u.prepare(QStringLiteral("UPDATE %1 SET \"类别\" = ? WHERE rowid = ?")
                           .arg(Quoted(tables[t]))))
            throw DbError(u.lastError().text());
        const QVariant texts[3] = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
        for (std::size_t i = 0; i < rowids[t].size(); ++i) {
            u.bindValue(0, texts[i % 3]);
            u.bindValue(1, rowids[t][i]);
            Exec(u);
        }
    }
    tx.commit();
    if (sink == 42.4242)
        std::puts("");
}

QString AdminPath() {
    const QByteArray env = qgetenv("ORLEVAN_ADMIN");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../bin/orlevan-admin"));
}

int RunFull(long long n, long long m, const QString& dir) {
    Generator gen;
    const Eigen::MatrixXd X = gen.rows(n);
    const Eigen::MatrixXd F = gen.rows(m);
    WriteMatrix(dir + QStringLiteral("/X.npy"), X);
    WriteMatrix(dir + QStringLiteral("/F.npy"), F);
    const double baseMiB = PeakMiB();

    std::printf("data: N = %lld standard rows, M = %lld fabrics, 13 measurements\n", n, m);
    Eigen::MatrixXd Z;
    std::vector<int> T, cls;
    const double tPca = Best(3, [&] { Z = PrincipalProjection(X); });
    const double tLink = Best(3, [&] { T = SingleLinkageClusters(Z, MaxFabricClasses); });
    const double tLda = Best(3, [&] {
        const LinearDiscriminant lda(X, T);
        cls = lda.classify(F);
    });
    const double peak = PeakMiB();
    WriteLabels(dir + QStringLiteral("/cpp_T.npy"), T);
    WriteLabels(dir + QStringLiteral("/cpp_class.npy"), cls);
    int k = *std::max_element(T.begin(), T.end());
    std::printf("clusters: %d\n", k);
    std::printf("compute (best of 3):\n");
    std::printf("  standardise + PCA   %9.4f s\n", tPca);
    std::printf("  single linkage      %9.4f s\n", tLink);
    std::printf("  LDA (fit+classify)  %9.4f s\n", tLda);
    std::printf("  total               %9.4f s\n", tPca + tLink + tLda);
    std::printf("peak memory (ru_maxrss): %.1f MiB (%.1f MiB after generating the data)\n", peak,
                baseMiB);

    // End to end on a database.
    const QString dbPath = dir + QStringLiteral("/bench.db");
    QFile::remove(dbPath);
    {
        QElapsedTimer t;
        t.start();
        Connection c(dbPath, QStringLiteral("fill"));
        CreateSchema(c.db());
        Transaction tx(c.db());
        Fill(c.db(), QStringLiteral("xls标准面料性能"), X);
        Fill(c.db(), QStringLiteral("tbl织物性能"), F);
        tx.commit();
        std::printf("database written in %.2f s: %s\n", t.nsecsElapsed() / 1e9, qPrintable(dbPath));
    }
    const QString admin = AdminPath();
    if (!QFileInfo::exists(admin)) {
        std::printf("orlevan-admin not found at %s: end-to-end skipped\n", qPrintable(admin));
        return 0;
    }
    double bare = 1e300, e2e = 1e300;
    for (int r = 0; r < 3; ++r) {
        bare = std::min(bare, Best(1, [&] { BareSqlite(dbPath); }));
        QString out;
        e2e = std::min(e2e, Best(1, [&] {
                           QProcess p;
                           p.start(admin, {QStringLiteral("classify"), dbPath});
                           p.waitForFinished(-1);
                           if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
                               throw DbError(QStringLiteral("orlevan-admin classify failed: ") +
                                             QString::fromLocal8Bit(p.readAllStandardError()));
                           out = QString::fromLocal8Bit(p.readAllStandardOutput());
                       }));
        if (r == 0)
            std::printf("orlevan-admin classify said:\n%s", qPrintable(out));
    }
    std::printf("end to end (best of 3):\n");
    std::printf("  bare SQLite work (read + update every 类别)  %8.3f s\n", bare);
    std::printf("  orlevan-admin classify                       %8.3f s\n", e2e);
    std::printf("  ratio                                        %8.2f\n", e2e / bare);
    return 0;
}

int RunLinkage(long long n, const QString& dir) {
    std::mt19937_64 rng(77);
    std::normal_distribution<double> noise;
    Eigen::MatrixXd Z(n, 8);
    for (long long i = 0; i < n; ++i)
        for (int k = 0; k < 8; ++k)
            Z(i, k) = noise(rng) + 6.0 * double(i % 7 == k);
    WriteMatrix(dir + QStringLiteral("/Z.npy"), Z);
    const double baseMiB = PeakMiB();
    std::vector<int> T;
    const double t = Best(3, [&] { T = SingleLinkageClusters(Z, MaxFabricClasses); });
    const double peak = PeakMiB();
    WriteLabels(dir + QStringLiteral("/cpp_linkage_T.npy"), T);
    std::printf("single linkage, N = %lld points in 8 dimensions: %.4f s (best of 3)\n", n, t);
    std::printf("peak memory (ru_maxrss): %.1f MiB (%.1f MiB before the linkage; "
                "the process with Qt loaded)\n",
                peak, baseMiB);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    QString dir;
    const int at = int(args.indexOf(QStringLiteral("--dir")));
    if (at >= 0 && at + 1 < args.size()) {
        dir = args.at(at + 1);
        args.remove(at, 2);
    }
    std::unique_ptr<QTemporaryDir> temp;
    if (dir.isEmpty()) {
        temp = std::make_unique<QTemporaryDir>();
        temp->setAutoRemove(false);
        dir = temp->path();
    }
    QDir().mkpath(dir);
    std::printf("files in %s\n", qPrintable(dir));
    try {
        if (args.size() == 2 && args[0] == QLatin1String("--linkage"))
            return RunLinkage(args[1].toLongLong(), dir);
        if (args.size() == 2)
            return RunFull(args[0].toLongLong(), args[1].toLongLong(), dir);
    } catch (const DbError& e) {
        std::fprintf(stderr, "bench_classify: %s\n", qPrintable(e.text()));
        return 1;
    }
    std::fputs("usage: bench_classify N M [--dir DIR] | bench_classify --linkage N [--dir DIR]\n",
               stderr);
    return 2;
}
