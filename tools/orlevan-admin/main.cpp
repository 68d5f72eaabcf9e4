// orlevan-admin: creates Orlevan databases and runs the analyses in batch.

#include "analysis_commands.h"
#include "command.h"
#include "copycommand.h"
#include "initcommand.h"
#include "platform/dberror.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>
#include <cstdio>
#include <exception>

namespace {

// The commands. Adding a command is one line here: a function
// `int RunX(const QStringList& args)` (arguments after the command's name; returns the
// exit status; throws CommandError or DbError on failure) declared in its own header.
const Command Commands[] = {
    {"init", "init PATH [--demo] [--admin-password-file FILE]",
     "create a new database at PATH with its image folder tu beside it", RunInit},
    {"classify", "classify PATH", "classify the standard fabric set and every fabric in PATH",
     RunClassifyCommand},
    {"grade", "grade PATH", "grade every seam of PATH objectively (客观类别)", RunGradeCommand},
    {"copy", "copy SOURCE TARGET",
     "copy every table of SOURCE into a new TARGET (file or server, either way)", RunCopy},
};

void printUsage(std::FILE* out) {
    std::fputs("Usage:\n", out);
    for (const Command& c : Commands)
        std::fprintf(out, "  orlevan-admin %s\n", c.synopsis);
    std::fputs("  orlevan-admin --help\n\nCommands:\n", out);
    for (const Command& c : Commands)
        std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fputs("\ninit options:\n"
               "  --demo                      add the demonstration data set and its pictures\n"
               "  --admin-password-file FILE  the password of the user admin is FILE's first\n"
               "                              line; without it the password is asked for on\n"
               "                              the terminal, or generated and printed once\n"
               "\nPATH, SOURCE and TARGET are database files or PostgreSQL servers: a\n"
               "postgresql://host/database URI or service=NAME (pg_service.conf). A server's\n"
               "password comes from libpq's password file (~/.pgpass) or PGPASSWORD, never\n"
               "from the command line.\n",
               out);
}

// Reasons go on one line: line breaks in a database message become blanks.
void printError(const QString& text) {
    QString line = text.simplified();
    std::fprintf(stderr, "orlevan-admin: %s\n", line.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A picture that cannot be written is reported once, in the tool's own words.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();

    if (args.isEmpty()) {
        printUsage(stderr);
        return UsageStatus;
    }
    const QString name = args.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") ||
        name == QLatin1String("help")) {
        printUsage(stdout);
        return 0;
    }
    const Command* command = nullptr;
    for (const Command& c : Commands)
        if (name == QLatin1String(c.name))
            command = &c;
    if (!command) {
        printError(QStringLiteral("unknown command \"%1\" (see orlevan-admin --help)").arg(name));
        return UsageStatus;
    }
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        printUsage(stdout);
        return 0;
    }

    try {
        return command->run(args);
    } catch (const CommandError& e) {
        printError(e.text());
        return e.exitStatus();
    } catch (const DbError& e) {
        printError(e.text());
    } catch (const std::exception& e) {
        printError(QString::fromLocal8Bit(e.what()));
    }
    return 1;
}
