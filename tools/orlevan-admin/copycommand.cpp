/*
 * Runs the copy subcommand: CopyDatabase moves the tables, then the rows per table, the total and
 * advice on the images are printed. The images are not copied here. Which advice is given depends
 * on whether each side is a file or a server.
 */
#include "copycommand.h"

#include "command.h"
#include "data/backend.h"
#include "data/copydatabase.h"
#include "data/datafolder.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {

void Print(const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout);
}

// Where the program looks for the images of a database at this location.
QString ImagesOf(const QString& location) {
    // The location is brought to its canonical form first, so the folder is derived from that and
    // not from the spelling on the command line.
    return QDir::cleanPath(ImageDirFor(DbBackend::ForLocation(location).canonical(location)));
}

} // namespace

int RunCopy(const QStringList& args) {
    if (args.size() != 2)
        throw CommandError(QStringLiteral("copy:需要 SOURCE 和 TARGET"), UsageStatus);
    const QString& source = args.at(0);
    const QString& target = args.at(1);
    const QList<CopiedTable> copied = CopyDatabase(source, target);
    qint64 total = 0;
    for (const CopiedTable& t : copied) {
        // Row counts are right-aligned to eight places so the table names line up: 1234 is printed
        // after four blanks.
        Print(QStringLiteral("%1  %2").arg(t.rows, 8).arg(t.name));
        total += t.rows;
    }
    // Each arg call fills the lowest placeholder left, not the first in the sentence: the total
    // goes to %1, the number of tables to %2 and the target to %3.
    Print(QStringLiteral("已把 %2 个数据表中的 %1 行复制到 %3")
              .arg(total)
              .arg(copied.size())
              .arg(target));
    // A server keeps no pictures: a desktop keeps those of every server database in its
    // own data folder.
    const bool fromServer = !DbBackend::ForLocation(source).isFile();
    const bool toServer = !DbBackend::ForLocation(target).isFile();
    // The both-servers case must come first, or the next branch would catch it and ask for a copy
    // that is not needed.
    if (fromServer && toServer)
        Print(QStringLiteral("数据库服务器不存放图片:每台电脑的图片仍在它的数据文件夹中"
                             "(这台电脑上是文件夹 %1),无需复制")
                  .arg(ImagesOf(source)));
    else if (toServer)
        Print(QStringLiteral("图片是文件,不存放在数据库中:请把文件夹 %1 复制到每台使用这个服务器"
                             "数据库的电脑的数据文件夹中(在那里它就是文件夹 tu)")
                  .arg(ImagesOf(source)));
    else if (fromServer)
        Print(QStringLiteral("数据库服务器不存放图片,这台电脑上它的图片在文件夹 %1 中:"
                             "请把文件夹 %1 复制到 %2")
                  .arg(ImagesOf(source), ImagesOf(target)));
    else
        Print(QStringLiteral("图片是文件,不存放在数据库中:请把文件夹 %1 复制到 %2")
                  .arg(ImagesOf(source), ImagesOf(target)));
    std::fflush(stdout);
    return 0;
}
