#include "data/backup.h"

#include "data/backend.h"
#include "data/datafolder.h"
#include "platform/dberror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <sqlite3.h>

namespace {

// Whether location names a database file on this computer (else a server's database).
bool IsFile(const QString& location) {
    return DbBackend::ForLocation(location).isFile();
}

QString ImagesOf(const QString& location) {
    return QDir::cleanPath(ImageDirFor(DbBackend::ForLocation(location).canonical(location)));
}

// The tu a database at location will have once it exists.
QString ImagesBeside(const QString& location) {
    if (!IsFile(location))
        return ImagesOf(location);
    return QDir::cleanPath(QFileInfo(location).absolutePath() + QStringLiteral("/tu"));
}

bool SameContent(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    return fa.readAll() == fb.readAll();
}

// Which images go over; one of the same name with other content refuses the whole work.
struct ImagePlan {
    QString from, to;
    QStringList copy;
    int present = 0;
};

ImagePlan PlanImages(const QString& from, const QString& to) {
    ImagePlan plan{from, to, {}, 0};
    const QDir source(from);
    if (!source.exists() || QDir::cleanPath(from) == QDir::cleanPath(to))
        return plan;
    for (const QString& name : source.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const QString there = to + QLatin1Char('/') + name;
        if (QFileInfo(there).isSymLink() || QFileInfo::exists(there)) {
            if (!SameContent(from + QLatin1Char('/') + name, there))
                throw DbError(
                    QStringLiteral("图片文件夹 %1 中已经有内容不同的 %2,未作改动").arg(to, name));
            ++plan.present;
            continue;
        }
        plan.copy << name;
    }
    return plan;
}

void CopyImages(const ImagePlan& plan, BackupReport& report) {
    report.imageFolder = plan.to;
    report.imagesPresent = plan.present;
    if (plan.copy.isEmpty() && !QDir(plan.from).exists())
        return;
    if (!QDir().mkpath(plan.to))
        throw DbError(QStringLiteral("无法创建图片文件夹 %1").arg(plan.to));
    for (const QString& name : plan.copy) {
        if (!QFile::copy(plan.from + QLatin1Char('/') + name, plan.to + QLatin1Char('/') + name))
            throw DbError(QStringLiteral("无法把图片 %1 复制到 %2").arg(name, plan.to));
        ++report.imagesCopied;
    }
}

struct Handle {
    sqlite3* db = nullptr;
    ~Handle() { sqlite3_close(db); }
};

QString SqliteText(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// SQLite's online backup of source into the new file at target, in one step: the step
// reads the source in one read transaction, so the copy is the state of one moment.
void BackupFile(const QString& source, const QString& target) {
    if (!QFileInfo(source).isFile())
        throw DbError(QStringLiteral("找不到数据库文件“%1”").arg(source));
    Handle from;
    if (sqlite3_open_v2(source.toUtf8().constData(), &from.db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK)
        throw DbError(QStringLiteral("无法打开 %1:%2").arg(source, SqliteText(from.db)));
    sqlite3_busy_timeout(from.db, 5000);
    const int read =
        sqlite3_exec(from.db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    // A file that another program holds locked all that time is a database all the same.
    if ((read & 0xff) == SQLITE_BUSY || (read & 0xff) == SQLITE_LOCKED)
        throw DbError(
            QStringLiteral("无法备份 %1:数据库正被其他程序使用,请稍后再试。").arg(source));
    if (read != SQLITE_OK)
        throw DbError(
            QStringLiteral("“%1”不是可以打开的数据库:%2").arg(source, SqliteText(from.db)));

    {
        QFile claim(target); // the name is ours before anything is written to it
        if (!claim.open(QIODevice::NewOnly | QIODevice::WriteOnly))
            throw DbError(QStringLiteral("无法创建 %1(%2)").arg(target, claim.errorString()));
    }
    QString failure;
    {
        Handle to;
        if (sqlite3_open_v2(target.toUtf8().constData(), &to.db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK) {
            failure = SqliteText(to.db);
        } else if (sqlite3_backup* b = sqlite3_backup_init(to.db, "main", from.db, "main")) {
            int rc = SQLITE_OK;
            // A writer holding the source right now: wait for it, about a minute at most.
            for (int tries = 0; tries < 600; ++tries) {
                rc = sqlite3_backup_step(b, -1);
                if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                    break;
                QThread::msleep(100);
            }
            sqlite3_backup_finish(b);
            if (rc != SQLITE_DONE)
                failure = rc == SQLITE_BUSY || rc == SQLITE_LOCKED
                              ? QStringLiteral("数据库一直被其他程序占用")
                              : QString::fromUtf8(sqlite3_errstr(rc));
        } else {
            failure = SqliteText(to.db);
        }
    }
    if (!failure.isEmpty()) {
        QFile::remove(target);
        throw DbError(QStringLiteral("无法备份 %1:%2").arg(source, failure));
    }
}

} // namespace

BackupReport BackupDatabase(const QString& location, const QString& file) {
    if (!IsFile(file))
        throw DbError(QStringLiteral("备份只能写入文件"));
    if (QFileInfo::exists(file) || QFileInfo(file).isSymLink())
        throw DbError(QStringLiteral("%1 已经存在,未作改动").arg(file));
    const ImagePlan images = PlanImages(ImagesOf(location), ImagesBeside(file));
    BackupReport report;
    if (!IsFile(location))
        report.tables = CopyDatabase(location, file);
    else
        BackupFile(QFileInfo(location).absoluteFilePath(), file);
    CopyImages(images, report);
    return report;
}

BackupReport RestoreDatabase(const QString& file, const QString& location) {
    if (!QFileInfo(file).isFile())
        throw DbError(QStringLiteral("找不到备份文件“%1”").arg(file));
    if (IsFile(location) && (QFileInfo::exists(location) || QFileInfo(location).isSymLink()))
        throw DbError(QStringLiteral("%1 已经存在,未作改动").arg(location));
    const ImagePlan images = PlanImages(ImagesOf(file), ImagesBeside(location));
    BackupReport report;
    report.tables = CopyDatabase(file, location);
    CopyImages(images, report);
    return report;
}
