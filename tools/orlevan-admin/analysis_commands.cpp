/*
 * Runs the two batch analyses, each along the same path: check the argument, open a Connection,
 * run the analysis with a progress reporter, close the progress line, print the result. Progress
 * goes to standard error and results to standard output, so redirecting the results keeps them
 * free of percentages.
 */
#include "analysis_commands.h"

#include "analysis/classify.h"
#include "analysis/grading.h"
#include "command.h"
#include "connection.h"
#include "terminalprogress.h"

#include <cstdio>

namespace {

// args.value(0) is an empty string when no argument was given, which ExistingDatabaseFile reports
// as a missing path.
QString DatabasePath(const QString& command, const QStringList& args) {
    if (args.size() > 1)
        throw CommandError(QStringLiteral("%1:只能给出一个数据库路径").arg(command), UsageStatus);
    return ExistingDatabaseFile(command, args.value(0));
}

void Print(const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
}

} // namespace

int RunClassifyCommand(const QStringList& args) {
    const QString path = DatabasePath(QStringLiteral("classify"), args);
    const Connection connection(path);
    // Null when standard error is no terminal; the analysis then gets a null pointer and finish is
    // skipped.
    const auto progress = TerminalProgress::ForTerminal();
    const ClassifyReport report = ClassifyFabrics(connection.database(), progress.get());
    if (progress)
        progress->finish();

    Print(QStringLiteral("已判定 %1 行标准面料和 %2 种面料的类别")
              .arg(report.standardRows)
              .arg(report.fabrics));
    Print(QStringLiteral(" 类别  标准面料  面料"));
    // Classes count from 0 in the report and from 1 on the screen. Classes that received nothing
    // are printed too.
    for (int c = 0; c < MaxFabricClasses; ++c)
        Print(QStringLiteral("%1  %2  %3")
                  .arg(c + 1, 5)
                  .arg(report.standardPerClass[c], 8)
                  .arg(report.fabricsPerClass[c], 7));
    return 0;
}

int RunGradeCommand(const QStringList& args) {
    const QString path = DatabasePath(QStringLiteral("grade"), args);
    const Connection connection(path);
    const auto progress = TerminalProgress::ForTerminal();
    const int graded = GradeAllSeams(connection.database(), progress.get());
    // Ends the progress line first; otherwise the result would start right behind the percentage
    // on a shared terminal.
    if (progress)
        progress->finish();
    Print(QStringLiteral("已判定 %1 条线缝的级别").arg(graded));
    return 0;
}
