/*
 * Turns a failed statement's QSqlError into the text shown to the user, and sorts out locks and
 * lost server connections for callers that react to them. DbErrorText first decides which engine
 * spoke, by the length of the code or by the wording, then looks for an explanation in
 * serverExplanation or explanation. An empty explanation means none is known, and the database's
 * own words then go out alone. The lookups keep no state, but the text for a server lock wait
 * reads the current wait setting.
 */
#include "data/dberrortext.h"

#include "data/lockwait.h"
#include "data/serverdb.h"
#include "platform/dberror.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>

namespace {

// SQLite result codes (primary codes in the low byte of the extended ones).
constexpr int SqliteError = 1;
constexpr int SqliteBusy = 5;
constexpr int SqliteLocked = 6;
constexpr int SqliteReadOnly = 8;
constexpr int SqliteIoErr = 10;
constexpr int SqliteCorrupt = 11;
constexpr int SqliteFull = 13;
constexpr int SqliteCantOpen = 14;
constexpr int SqliteMismatch = 20;
constexpr int SqliteNotADb = 26;
// The extended codes hold the primary code in the low byte and the detail above it: 2067 is 8 ×
// 256 + 19, and 19 is the constraint failure that these five share.
constexpr int SqliteConstraintCheck = 275;
constexpr int SqliteConstraintForeignKey = 787;
constexpr int SqliteConstraintNotNull = 1299;
constexpr int SqliteConstraintPrimaryKey = 1555;
constexpr int SqliteConstraintUnique = 2067;
constexpr int SqliteReadOnlyDirectory = 1544;

// PostgreSQL reports a five-character SQLSTATE; SQLite's codes have at most four digits.
bool isServerState(const QString& code) {
    // A state made of digits, such as 23505, would also parse as a number, so callers test this
    // before they treat the code as SQLite's.
    return code.size() == 5;
}

// The words a broken server connection is reported in (libpq gives no SQLSTATE then).
bool saysConnectionLost(const QString& own) {
    for (const char* words :
         {"server closed the connection", "no connection to the server", "terminating connection",
          "could not receive data from server", "could not send data to server",
          "connection to server", "SSL SYSCALL error", "the database system is shutting down"})
        if (own.contains(QLatin1String(words), Qt::CaseInsensitive))
            return true;
    return false;
}

QString serverExplanation(const QString& state, const QString& own) {
    // Class 08 is a connection failure and 57P a session ended by the server, such as 57P01. With
    // no state, the wording alone decides, and an unrecognised message gets no explanation.
    if (state.isEmpty() || state.startsWith(QLatin1String("08")) ||
        state.startsWith(QLatin1String("57P")))
        return (state.isEmpty() && !saysConnectionLost(own)) ? QString() : ServerLostText;
    static const QHash<QString, QString> texts = {
        {QStringLiteral("23505"), QStringLiteral("该值已存在,不能重复。")},
        {QStringLiteral("23502"), QStringLiteral("必须填写的字段为空。")},
        {QStringLiteral("23514"), QStringLiteral("输入的值不符合该字段的要求。")},
        {QStringLiteral("23503"), QStringLiteral("相关的记录不存在或仍被引用。")},
        {QStringLiteral("40P01"),
         QStringLiteral("与其他用户同时进行的修改发生冲突,没有写入任何更改,请重试。")},
        {QStringLiteral("40001"),
         QStringLiteral("与其他用户同时进行的修改发生冲突,没有写入任何更改,请重试。")},
        {QStringLiteral("42P01"), QStringLiteral("数据库中缺少所需的数据表。")},
        {QStringLiteral("42703"), QStringLiteral("数据库中缺少所需的字段。")},
        {QStringLiteral("25006"), QStringLiteral("数据库是只读的,无法保存更改。")},
        {QStringLiteral("53100"), QStringLiteral("数据库服务器的磁盘已满,无法写入。")},
        {QStringLiteral("42501"), QStringLiteral("没有在数据库服务器上进行此操作的权限。")},
        {QStringLiteral("42804"), QStringLiteral("数据类型不符,该字段不能存放这个值。")},
    };
    if (const auto it = texts.constFind(state); it != texts.constEnd())
        return *it;
    // Dividing by 1000.0 keeps fractions: 1500 ms is shown as 1.5, 2000 ms as 2.
    if (state == QLatin1String("55P03")) // the wait is a setting: said as it stands now
        return QStringLiteral("所需的数据正被其他用户锁定,等待 %1 秒后仍未释放,"
                              "本次操作没有完成,没有写入任何更改,请稍后再试。")
            .arg(QString::number(LockWaitMs() / 1000.0));
    // This runs after the table lookup, so an exact entry would win over the class. 22003, a
    // number out of range, ends here and shares the text of 42804.
    if (state.startsWith(QLatin1String("22"))) // data exceptions: wrong type, out of range
        return texts.value(QStringLiteral("42804"));
    return {};
}

// Gives -1 when the code is empty or no number, which keeps it apart from the real codes, 0 and
// up.
int codeOf(const QSqlError& e) {
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok);
    return ok ? code : -1;
}

QString explanation(const QSqlError& e, const QString& own) {
    const int code = codeOf(e);
    // A failed commit is reported without the database's code.
    if (code < 0)
        return own.contains(QLatin1String("database is locked"))
                   ? QStringLiteral("数据库正被其他程序使用,请稍后再试。")
                   : QString();
    // Full codes come first because the low byte loses the detail: 1544 & 0xFF is 8, which would
    // report a read-only file instead of the folder. A constraint code not listed, such as a
    // trigger's 1811, falls through both switches and keeps its own message.
    switch (code) {
    case SqliteConstraintUnique:
    case SqliteConstraintPrimaryKey:
        return QStringLiteral("该值已存在,不能重复。");
    case SqliteConstraintNotNull:
        return QStringLiteral("必须填写的字段为空。");
    case SqliteConstraintCheck:
        return QStringLiteral("输入的值不符合该字段的要求。");
    case SqliteConstraintForeignKey:
        return QStringLiteral("相关的记录不存在或仍被引用。");
    case SqliteReadOnlyDirectory:
        // The file may be written; its folder may not take the journal file beside it.
        return QStringLiteral("数据库所在的文件夹不可写入(无法在其中建立日志文件),"
                              "无法保存更改。请让该文件夹可写,或把数据库移到可写的文件夹。");
    default:
        break;
    }
    switch (code & 0xFF) {
    case SqliteBusy:
    case SqliteLocked:
        return QStringLiteral("数据库正被其他程序使用,请稍后再试。");
    case SqliteReadOnly:
        return QStringLiteral("数据库文件是只读的,无法保存更改。");
    case SqliteFull:
        return QStringLiteral("磁盘已满,无法写入数据库。");
    case SqliteIoErr:
        return QStringLiteral("读写数据库文件时出错。");
    case SqliteCorrupt:
    case SqliteNotADb:
        return QStringLiteral("数据库文件已损坏或不是数据库文件。");
    case SqliteCantOpen:
        return QStringLiteral("无法打开数据库文件。");
    case SqliteMismatch:
        return QStringLiteral("数据类型不符,该字段不能存放这个值。");
    // Code 1 covers many unrelated failures, so only the start of the message tells a missing
    // table or column from the rest.
    case SqliteError:
        if (own.startsWith(QLatin1String("no such table")))
            return QStringLiteral("数据库中缺少所需的数据表。");
        if (own.startsWith(QLatin1String("no such column")))
            return QStringLiteral("数据库中缺少所需的字段。");
        return {};
    default:
        return {};
    }
}

} // namespace

QString DbErrorText(const QSqlError& error) {
    const QString db = error.databaseText();
    // text() can add the driver's words to the database's, so it serves only when the database
    // gave none.
    const QString own = db.isEmpty() ? error.text() : db;
    const QString code = error.nativeErrorCode();
    // A lost connection may come without a state; the empty one passed then makes
    // serverExplanation go by the wording.
    const QString chinese = isServerState(code) || saysConnectionLost(own)
                                ? serverExplanation(isServerState(code) ? code : QString(), own)
                                : explanation(error, own);
    if (chinese.isEmpty())
        return own;
    return WithEngineWords(chinese, own);
}

bool IsDbLocked(const QSqlError& error) {
    if (isServerState(error.nativeErrorCode()))
        return error.nativeErrorCode() == QLatin1String("55P03");
    const int code = codeOf(error);
    // The low byte also catches the extended forms: 517, a busy snapshot, is 2 × 256 + 5.
    return code >= 0 && ((code & 0xFF) == SqliteBusy || (code & 0xFF) == SqliteLocked);
}

bool IsServerConnectionLost(const QSqlError& error) {
    const QString code = error.nativeErrorCode();
    // A state settles the question by itself; the message is searched only when there is none, so
    // a server error that merely quotes such words is not taken for a lost connection.
    if (isServerState(code))
        return code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P"));
    const QString db = error.databaseText();
    return saysConnectionLost(db.isEmpty() ? error.text() : db);
}

QString DbErrorText(const QSqlDatabase& db, const QSqlError& error) {
    // An empty text is not enough by itself: the connection must also be closed and have a server
    // handle. Otherwise the error takes the ordinary path.
    if (error.text().trimmed().isEmpty() && !db.isOpen() && ServerHandle(db))
        return ServerLostText;
    return DbErrorText(error);
}
