/*
 * Runs the history subcommand: parses the options into a HistoryFilter, reads the matching entries
 * in one go and prints them as CSV or as terminal lines. The two forms differ on purpose: CSV
 * gives UTC times and raw values with their kinds, while the terminal gives local times and
 * escaped values. The whole output is gathered in one string and written at the end, so a failed
 * read prints no partial list.
 */
#include "historycommand.h"

#include "command.h"
#include "connection.h"
#include "data/history.h"

#include <QDate>
#include <QTimeZone>
#include <cstdio>

namespace {

// Adds no line end of its own, because CSV rows end in CR LF and terminal lines in a plain LF.
void Print(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
}

// --since takes a day (from its local midnight) or a moment (local time unless it names
// its zone).
QDateTime SinceOf(const QString& text) {
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (day.isValid())
        return day.startOfDay();
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    if (moment.isValid())
        return moment;
    throw CommandError(
        QStringLiteral(
            "history:--since 需要日期(如 2027-01-01)或时刻(如 2027-01-01T08:00),不是“%1”")
            .arg(text),
        UsageStatus);
}

// A field of RFC 4180: quoted when it holds a separator, a quote or a line break.
QString CsvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    // Quotes inside are doubled before the outer pair is added: a,"b" becomes "a,""b""". The copy
    // is needed because replace changes the string it is called on.
    return QLatin1Char('"') + QString(text).replace(u'"', QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// A value on a terminal line: line breaks and tabs shown as such, a null as nothing.
QString Shown(const HistoryValue& v) {
    // The marker tells a null from an empty text, which prints as nothing at all.
    if (v.isNull())
        return QStringLiteral("(空)");
    QString text = v.text;
    // The backslash must be replaced first; later it would also double the backslashes that the
    // other replacements add. In this order a line break prints as \n, and a backslash followed by
    // the letter n prints as \\n.
    text.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'\n', QStringLiteral("\\n"))
        .replace(u'\r', QStringLiteral("\\r"))
        .replace(u'\t', QStringLiteral("\\t"));
    return text;
}

} // namespace

int RunHistoryCommand(const QStringList& args) {
    QString location;
    HistoryFilter filter;
    bool csv = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // Takes the word after the option and moves i onto it, so the loop does not read it again
        // as an argument. That word is accepted even if it begins with dashes.
        const auto value = [&](const QString& option) {
            if (i + 1 >= args.size())
                throw CommandError(QStringLiteral("history:%1 后面缺少值").arg(option),
                                   UsageStatus);
            return args.at(++i);
        };
        if (a == QLatin1String("--csv")) {
            csv = true;
        } else if (a == QLatin1String("--table")) {
            filter.table = value(a);
        } else if (a == QLatin1String("--id")) {
            bool ok = false;
            // value has moved i on, so args.at(i) in the message below is the rejected text and
            // not "--id". The whole text must be a number: 12x is refused.
            const qint64 id = value(a).toLongLong(&ok);
            if (!ok)
                throw CommandError(
                    QStringLiteral("history:--id 需要一个整数,不是“%1”").arg(args.at(i)),
                    UsageStatus);
            filter.key = id;
        } else if (a == QLatin1String("--since")) {
            filter.since = SinceOf(value(a));
        } else if (a.startsWith(QLatin1String("--"))) {
            throw CommandError(QStringLiteral("history:未知选项“%1”").arg(a), UsageStatus);
        } else if (location.isEmpty()) {
            location = a;
        } else {
            throw CommandError(QStringLiteral("history:多余的参数“%1”").arg(a), UsageStatus);
        }
    }
    // A location that was never given is still empty here, and ExistingDatabaseFile refuses it as
    // a usage error. Opening also runs the schema upgrade on a writable database, so even this
    // listing command may write to an older one.
    const Connection connection(ExistingDatabaseFile(QStringLiteral("history"), location));
    const QList<HistoryEntry> entries = ReadHistory(connection.database(), filter);
    QString out;
    if (csv) {
        QStringList header = HistoryColumns();
        header.prepend(QStringLiteral("ID"));
        out += header.join(u',') + QStringLiteral("\r\n");
        for (const HistoryEntry& e : entries) {
            // Twelve fields, which must keep the order of the header: ID first, then the names
            // from HistoryColumns. An entry without a row key gets an empty field here, but a "-"
            // on the terminal.
            const QStringList fields{QString::number(e.id),
                                     e.time.toUTC().toString(Qt::ISODateWithMs),
                                     e.user,
                                     e.action,
                                     e.table,
                                     e.key ? QString::number(*e.key) : QString(),
                                     e.name,
                                     e.column,
                                     e.before.text,
                                     e.before.kind,
                                     e.after.text,
                                     e.after.kind};
            QStringList quoted;
            for (const QString& f : fields)
                quoted << CsvField(f);
            out += quoted.join(u',') + QStringLiteral("\r\n");
        }
    } else {
        for (const HistoryEntry& e : entries) {
            QStringList fields{e.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                               e.user,
                               e.action,
                               e.table,
                               e.key ? QString::number(*e.key) : QStringLiteral("-"),
                               e.name.isEmpty() ? QStringLiteral("-") : e.name};
            // Without a column there is no before and after to compare, so only the after value is
            // shown. With one, two fields are added: a change of column X from 2 to 3 ends the
            // line with "X:  2 -> 3".
            if (e.column.isEmpty())
                fields << Shown(e.after);
            else
                fields << e.column + QLatin1Char(':')
                       << Shown(e.before) + QStringLiteral(" -> ") + Shown(e.after);
            out += fields.join(QStringLiteral("  ")) + QLatin1Char('\n');
        }
        // Only the terminal form says that nothing matched; CSV output then consists of the header
        // row alone, so a reading program meets no stray text.
        if (entries.isEmpty())
            out += QStringLiteral("没有符合条件的历史记录\n");
    }
    Print(out);
    std::fflush(stdout);
    return 0;
}
