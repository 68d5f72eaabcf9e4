#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <optional>

// The change history: one row of tbl历史记录 per changed value, written in the same
// transaction as the change itself, so that neither exists without the other. Nothing in
// the program changes or deletes a history row.
//
// Writers record through a ChangeLog inside their own transaction: one call per row
// added, changed or deleted, with the row's key (its rowid on a file, its key on a
// server: the identity the recordset and BulkTable use) and its values as stored.

inline const QString HistoryTable = QStringLiteral("tbl历史记录");

enum class ChangeAction {
    Added,      // 新增
    Edited,     // 修改
    Deleted,    // 删除
    Classified, // 类别判定
    Graded,     // 级别判定
    Judged,     // 主观判定
    Imported,   // 导入
    Restored,   // 恢复
};
QString ActionText(ChangeAction action);

// Who the changes of this run are recorded for: the logged-in user in the program, the
// tool and its system account in orlevan-admin. Empty until set.
void SetChangeUser(const QString& name);
QString ChangeUser();

// What a password change leaves in the history instead of either value.
inline const QString PasswordChangedText = QStringLiteral("密码已修改");

// A value as the history keeps it: its exact text (a real in the shortest form that reads
// back bit for bit, a blob in hex) and its kind ("integer", "real", "text", "blob"); a
// null has neither.
struct HistoryValue {
    QString text;
    QString kind;
    bool isNull() const { return kind.isEmpty(); }
    bool operator==(const HistoryValue&) const = default;
};
HistoryValue ToHistoryValue(const QVariant& value);
// The value back with its type (a null QVariant for a null).
QVariant FromHistoryValue(const HistoryValue& value);

// Whether the database holds the history table.
bool HasHistory(const QSqlDatabase& db);

// A real's text in the history: the shortest that reads back as the same double.
QString ExactRealText(double value);

// The moment and user that every entry of one change carries (for the bulk writers,
// which insert their entries themselves), and the history's columns in the order they
// fill them: 时间, 用户, 动作, 表名, 记录键, 记录名称, 字段, 原值, 原值类型, 新值, 新值类型.
struct ChangeStamp {
    QString time; // UTC, as stored
    QString user;
};
ChangeStamp NewChangeStamp();
QStringList HistoryColumns();

// The columns whose values make a row's readable name (see RecordName), in order.
QStringList RecordNameColumns(const QString& table);

// A readable name of a row: 编号 and 名字 of a fabric, 名称 of a performance row, and so
// on; empty for a table the history names nothing of.
QString RecordName(const QString& table, const QStringList& columns, const QVariantList& values);

// Records changes into the history of db. One time and one user for everything one log
// records. Every call must run inside the caller's transaction (throws DbError
// otherwise); on a database without the history table the calls record nothing.
class ChangeLog {
public:
    explicit ChangeLog(QSqlDatabase db);
    ~ChangeLog();
    ChangeLog(const ChangeLog&) = delete;
    ChangeLog& operator=(const ChangeLog&) = delete;

    bool enabled() const { return m_enabled; }

    // A row written anew: one entry per column that holds a value.
    void added(ChangeAction action, const QString& table, qint64 key, const QStringList& columns,
               const QVariantList& values);
    // A row changed: one entry per column whose value differs between before and after
    // (whole rows, in the order of columns).
    void changed(ChangeAction action, const QString& table, qint64 key, const QStringList& columns,
                 const QVariantList& before, const QVariantList& after);
    // A row deleted: every value it held.
    void deleted(ChangeAction action, const QString& table, qint64 key, const QStringList& columns,
                 const QVariantList& values);
    // One entry without a row or column (a copied table: where from).
    void note(ChangeAction action, const QString& table, const QString& text);
    // One entry of one value.
    void value(ChangeAction action, const QString& table, std::optional<qint64> key,
               const QString& name, const QString& column, const QVariant& before,
               const QVariant& after);

private:
    void insert(ChangeAction action, const QString& table, std::optional<qint64> key,
                const QString& name, const QString& column, const HistoryValue& before,
                const HistoryValue& after);
    struct Impl;
    std::unique_ptr<Impl> d;
    bool m_enabled = false;
};

// Deletes the rows of table where the condition holds (an SQL condition with '?' markers
// bound to params, or empty for every row) and records each deleted row with all its
// values. Runs inside the caller's transaction. Returns the number of rows deleted.
int DeleteRecorded(QSqlDatabase db, ChangeAction action, const QString& table,
                   const QString& condition, const QVariantList& params);

// Sets columns to values in every row of table where the condition holds and records
// each changed value. Runs inside the caller's transaction. Returns the rows matched.
int UpdateRecorded(QSqlDatabase db, ChangeAction action, const QString& table,
                   const QStringList& columns, const QVariantList& values, const QString& condition,
                   const QVariantList& params);

// Inserts one row and records it; returns its key. Runs inside the caller's transaction.
qint64 InsertRecorded(QSqlDatabase db, ChangeAction action, const QString& table,
                      const QStringList& columns, const QVariantList& values);

// One row of the history as read back.
struct HistoryEntry {
    qint64 id = 0;
    QDateTime time; // UTC
    QString user;
    QString action;
    QString table;
    std::optional<qint64> key;
    QString name;
    QString column;
    HistoryValue before;
    HistoryValue after;
};

struct HistoryFilter {
    QString table;                  // empty: every table
    std::optional<qint64> key;      // one record
    QString user;                   // empty: every user
    std::optional<QDateTime> since; // from this moment on
    std::optional<QDateTime> until; // before this moment
};

// The entries that match, newest first.
QList<HistoryEntry> ReadHistory(const QSqlDatabase& db, const HistoryFilter& filter);
// The statement ReadHistory runs (every column, newest first), with params for its
// markers: for a recordset over the same entries (a sheet of them).
QString HistoryStatement(const HistoryFilter& filter, QVariantList* params);
// The users and tables that the history names, sorted (the whole-history window's lists).
QStringList HistoryUsers(const QSqlDatabase& db);
QStringList HistoryTables(const QSqlDatabase& db);
