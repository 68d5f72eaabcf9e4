#include "data/serverdb.h"

#include "platform/dberror.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <libpq-fe.h>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Passwords typed this run, by location. Never written anywhere.
QHash<QString, QString>& passwords() {
    static QHash<QString, QString> store;
    return store;
}

// Holds copies of libpq's strings, because the option array they come from is freed before
// parseLocation returns and probe later points into them.
struct Keyword {
    QByteArray name;
    QByteArray value;
};

// The location's keywords as libpq reads them (its own parser); the message on failure.
struct Parsed {
    // May be partly filled when error is set, so callers test error first.
    std::vector<Keyword> keywords;
    QString error;
};

Parsed parseLocation(const QString& location) {
    Parsed out;
    char* err = nullptr;
    PQconninfoOption* options = PQconninfoParse(location.trimmed().toUtf8().constData(), &err);
    if (!options) {
        const QString why = err ? QString::fromUtf8(err).trimmed() : QString();
        PQfreemem(err);
        // libpq's words may quote the password (a bad escape in it): then they are left out.
        const QString shown = ShownLocation(location);
        out.error = WithEngineWords(QStringLiteral("数据库服务器的地址“%1”无法识别。").arg(shown),
                                    shown == location ? why : QString());
        return out;
    }
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        if (qstrcmp(o->keyword, "password") == 0) {
            out.error =
                QStringLiteral("数据库服务器的地址中不能写密码。请把密码放进 libpq 的密码文件"
                               "(~/.pgpass),或者去掉地址中的密码,连接时程序会询问。");
            break;
        }
        out.keywords.push_back({QByteArray(o->keyword), QByteArray(o->val)});
    }
    PQconninfoFree(options);
    return out;
}

// The keywords the driver takes on their own: it quotes them itself.
bool ownParameter(const QByteArray& keyword) {
    return keyword == "dbname" || keyword == "host" || keyword == "user";
}

// The other keywords as the driver's connect options: key='value' pairs (the driver passes
// them on). The driver turns every ';' in them into a space: a value with one is refused
// rather than sent as another.
QString connectOptions(const std::vector<Keyword>& keywords, QString* error) {
    QStringList parts;
    bool hasTimeout = false;
    for (const Keyword& k : keywords) {
        if (ownParameter(k.name))
            continue;
        if (k.value.contains(';')) {
            *error = QStringLiteral("数据库服务器地址中“%1”的值含有分号(;),程序无法把它原样交给"
                                    "数据库服务器,没有连接。请把这一项写进 libpq 的服务文件"
                                    "(pg_service.conf),在地址中用 service=名称 代替。")
                         .arg(QString::fromLatin1(k.name));
            return {};
        }
        QString v = QString::fromUtf8(k.value);
        v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        v.replace(QLatin1Char('\''), QLatin1String("\\'"));
        parts << QString::fromLatin1(k.name) + QStringLiteral("='") + v + QLatin1Char('\'');
        hasTimeout = hasTimeout || k.name == "connect_timeout";
    }
    if (!hasTimeout)
        parts << QStringLiteral("connect_timeout=10");
    return parts.join(QLatin1Char(' '));
}

// One attempt with libpq itself, which tells why a connection failed.
struct Probe {
    bool ok = false;
    bool needsPassword = false; // the server wants one and none was given
    bool wrongPassword = false; // one was given and refused
    QString user;
    QString error;
};

Probe probe(const std::vector<Keyword>& keywords, const QString& password) {
    std::vector<const char*> names, values;
    // Must live until PQconnectdbParams returns, since values holds only a pointer into it.
    const QByteArray pw = password.toUtf8();
    for (const Keyword& k : keywords) {
        names.push_back(k.name.constData());
        values.push_back(k.value.constData());
    }
    if (!password.isEmpty()) {
        names.push_back("password");
        values.push_back(pw.constData());
    }
    // An unreachable host fails within seconds unless the location sets its own limit.
    bool hasTimeout = false;
    for (const Keyword& k : keywords)
        hasTimeout = hasTimeout || k.name == "connect_timeout";
    if (!hasTimeout) {
        names.push_back("connect_timeout");
        values.push_back("10");
    }
    // libpq finds the end of the two parallel arrays by a null name.
    names.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(names.data(), values.data(), 0);
    Probe p;
    if (!conn) {
        p.error = QStringLiteral("内存不足");
        return p;
    }
    p.ok = PQstatus(conn) == CONNECTION_OK;
    if (!p.ok) {
        // At most one of the two flags is set. wrongPassword concerns a password passed in here;
        // one that libpq found itself, as in its password file, shows up only in error.
        p.needsPassword = PQconnectionNeedsPassword(conn);
        p.wrongPassword = !p.needsPassword && !password.isEmpty() && PQconnectionUsedPassword(conn);
        p.error = QString::fromUtf8(PQerrorMessage(conn)).simplified();
    }
    // The name belongs to conn, so it is copied before PQfinish, which a failed connection needs
    // as well.
    if (const char* u = PQuser(conn))
        p.user = QString::fromUtf8(u);
    PQfinish(conn);
    return p;
}

QString unreachableText(const QString& why) {
    return WithEngineWords(
        QStringLiteral("无法连接数据库服务器,请检查服务器地址、数据库名和网络。"), why);
}

} // namespace

// The driver keeps ownership of the returned handle: callers must not finish it, nor keep it past
// a close of the database.
PGconn* ServerHandle(const QSqlDatabase& db) {
    if (!db.driver())
        return nullptr;
    const QVariant h = db.driver()->handle();
    // The driver registers libpq's connection type under its struct's name.
    if (!h.isValid() ||
        (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0))
        return nullptr;
    // The variant stores the pointer itself, so its data address is a pointer to a PGconn pointer.
    return *static_cast<PGconn* const*>(h.constData());
}

// Told by hand rather than by a regular expression: the start asks it before the login
// window, and compiling a pattern there costs more than the whole question.
bool IsServerLocation(const QString& location) {
    const auto space = [](QChar c) {
        return c == u' ' || (c >= u'\t' && c <= u'\r'); // ASCII white space, as \s
    };
    const auto letter = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
    };
    qsizetype i = 0;
    const qsizetype n = location.size();
    while (i < n && space(location.at(i)))
        ++i;
    const QStringView rest = QStringView(location).mid(i);
    // A URI: postgresql:// or postgres://, in any case.
    for (const QLatin1String scheme :
         {QLatin1String("postgresql://"), QLatin1String("postgres://")})
        if (rest.startsWith(scheme, Qt::CaseInsensitive))
            return true;
    // Keywords: a name of letters and underscores, then "=" (spaces between allowed).
    const qsizetype nameStart = i;
    while (i < n && letter(location.at(i)))
        ++i;
    if (i == nameStart)
        return false;
    while (i < n && space(location.at(i)))
        ++i;
    return i < n && location.at(i) == u'=';
}

ServerOptions ServerConnectOptions(const QString& location) {
    ServerOptions out;
    const Parsed parsed = parseLocation(location);
    if (!parsed.error.isEmpty()) {
        out.error = parsed.error;
        return out;
    }
    out.connectOptions = connectOptions(parsed.keywords, &out.error);
    for (const Keyword& k : parsed.keywords) {
        const QString value = QString::fromUtf8(k.value);
        if (k.name == "dbname")
            out.databaseName = value;
        else if (k.name == "host")
            out.hostName = value;
        else if (k.name == "user")
            out.userName = value;
    }
    return out;
}

QString ShownLocation(const QString& location) {
    static const QString Hidden = QStringLiteral("******");
    QString shown = location;
    // postgresql://user:password@host: up to the last @ (a password may hold any character)
    static const QRegularExpression uri(QStringLiteral("^(\\s*postgres(?:ql)?://[^:@/?#]*:)(.*)@"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = uri.match(shown); m.hasMatch())
        shown.replace(m.capturedStart(2), m.capturedLength(2), Hidden);
    // ?password=... or &password=... in a URI
    static const QRegularExpression query(QStringLiteral("([?&]password=)[^&#]*"),
                                          QRegularExpression::CaseInsensitiveOption);
    shown.replace(query, QStringLiteral("\\1") + Hidden);
    // password=... or password='...' in a connection string (a quote left open: to the end)
    static const QRegularExpression keyword(
        QStringLiteral("(\\bpassword\\s*=\\s*)('(?:[^'\\\\]|\\\\.)*'?|[^\\s']*)"),
        QRegularExpression::CaseInsensitiveOption);
    shown.replace(keyword, QStringLiteral("\\1") + Hidden);
    return shown;
}

QString KeptServerPassword(const QString& location) {
    return passwords().value(location.trimmed());
}

QString ServerOpenFailure(const QString& location, bool* needsPassword) {
    if (needsPassword)
        *needsPassword = false;
    const Parsed parsed = parseLocation(location);
    if (!parsed.error.isEmpty())
        return parsed.error;
    // Ask libpq why: it tells a missing or refused password from an unreachable server.
    const Probe p = probe(parsed.keywords, passwords().value(location.trimmed()));
    if (p.needsPassword || p.wrongPassword) {
        if (needsPassword)
            *needsPassword = true;
        return p.wrongPassword ? QStringLiteral("数据库服务器拒绝了密码(用户 %1)。").arg(p.user)
                               : QStringLiteral("数据库服务器要求输入密码(用户 %1)。").arg(p.user);
    }
    return p.ok ? QStringLiteral("无法打开数据库服务器上的数据库") : unreachableText(p.error);
}

ServerTry TryServerLocation(const QString& location, const std::optional<QString>& password) {
    ServerTry out;
    const Parsed parsed = parseLocation(location);
    if (!parsed.error.isEmpty()) {
        out.problem = parsed.error;
        return out;
    }
    const QString key = location.trimmed();
    // No value means the remembered password; an empty string given explicitly means trying
    // without one.
    const QString tried = password ? *password : passwords().value(key);
    const Probe p = probe(parsed.keywords, tried);
    out.user = p.user;
    if (p.ok) {
        // Stored only after the server was reached, so a mistyped password never replaces a
        // working one.
        if (!tried.isEmpty())
            passwords().insert(key, tried);
        out.outcome = ServerTry::Outcome::Reached;
    } else if (p.wrongPassword) {
        out.outcome = ServerTry::Outcome::WrongPassword;
    } else if (p.needsPassword) {
        out.outcome = ServerTry::Outcome::NeedsPassword;
    } else {
        out.problem = unreachableText(p.error);
    }
    return out;
}

// Connections already opened keep the password set on them and can still reopen.
void ForgetServerPasswords() {
    passwords().clear();
}
