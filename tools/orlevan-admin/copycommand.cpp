#include "copycommand.h"

#include "command.h"
#include "data/copydatabase.h"
#include "data/datafolder.h"
#include "data/serverdb.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {

void Print(const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout);
}

// Where the program looks for the images of a database at this location.
QString ImagesOf(const QString& location) {
    return QDir::cleanPath(ImageDirFor(
        IsServerLocation(location) ? location : QFileInfo(location).absoluteFilePath()));
}

} // namespace

int RunCopy(const QStringList& args) {
    if (args.size() != 2)
        throw CommandError(QStringLiteral("copy: SOURCE and TARGET are needed"), UsageStatus);
    const QString& source = args.at(0);
    const QString& target = args.at(1);
    const QList<CopiedTable> copied = CopyDatabase(source, target);
    qint64 total = 0;
    for (const CopiedTable& t : copied) {
        Print(QStringLiteral("%1  %2").arg(t.rows, 8).arg(t.name));
        total += t.rows;
    }
    Print(QStringLiteral("copied %1 rows in %2 tables into %3")
              .arg(total)
              .arg(copied.size())
              .arg(target));
    if (IsServerLocation(target))
        Print(QStringLiteral("The images are files, not rows: copy the folder %1 into the data "
                             "folder of every desktop that uses the server database (there it "
                             "is the folder tu)")
                  .arg(ImagesOf(source)));
    else
        Print(QStringLiteral("The images are files, not rows: copy the folder %1 to %2")
                  .arg(ImagesOf(source), ImagesOf(target)));
    std::fflush(stdout);
    return 0;
}
