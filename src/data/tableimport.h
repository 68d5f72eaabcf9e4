#pragma once

#include "sheetfile/sheetfile.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class WorkProgress;

// Rows of a sheet (a file, a pasted block) brought into a table of the layout: the
// columns mapped, every cell checked with the rules of the table's window before
// anything is written, then every row written in one transaction or none.

// How a cell of a column becomes a value.
enum class ImportKind : quint8 {
    Text,
    Real,    // a number, exactly as written
    Integer, // a whole number within the range of the database's integer column
    YesNo,   // 是/否, true/false, yes/no, 1/0 or a workbook's TRUE/FALSE
};

struct ImportColumn {
    QString name;
    ImportKind kind = ImportKind::Text;
    bool required = false;
    // When set: the value must be one of the values of this list (both trimmed).
    QString listTable;
    QString listColumn;
    // No two rows of the file, and no row of the file and one of the table, hold the same
    // value (trimmed).
    bool key = false;
};

struct ImportTable {
    QString table;
    std::vector<ImportColumn> columns; // the columns a row may give, in table order
};

// The tables that take imported rows, in the order of the menus.
QStringList ImportTableNames();
// Their columns and rules; nullopt for any other table.
std::optional<ImportTable> ImportTableNamed(const QString& table);

// The smallest and largest value of an integer column, on either back end.
inline constexpr qint64 ImportIntegerMin = -2147483648LL;
inline constexpr qint64 ImportIntegerMax = 2147483647LL;

// Whether the first row of a sheet names columns: one of its cells, trimmed, is the name of
// one of the table's columns.
bool LooksLikeHeader(const ImportTable& table, const SheetData& data);

// The column of the table (an index into columns, or -1 for none) that each column of the
// sheet goes to: with a header, the column of that name (none for a name that is not a
// column); without, the table's columns in order.
std::vector<int> MapColumns(const ImportTable& table, const SheetData& data, bool header);

// One cell that cannot be written.
struct ImportRefusal {
    qint64 row = 0;       // the sheet's row, from 1 (the header row counts)
    int sheetColumn = -1; // the sheet's column, from 0
    QString column;       // the table's column it goes to
    QString reason;
};

struct ImportCheck {
    QStringList problems; // of the mapping as a whole: a required column left out, a column twice
    std::vector<ImportRefusal> refusals; // in row order
    qint64 rows = 0;                     // rows that would be written (empty rows are skipped)
    bool ok() const { return problems.isEmpty() && refusals.empty(); }
};

// The sheet's column (from 0) as a spreadsheet names it: A, B, ..., Z, AA...
QString SheetColumnName(int column);

// One refusal in a line, as the tools print it: "第 3 行, 第 B 列(F-1):不是数字".
QString ImportRefusalText(const ImportRefusal& refusal);

class TableImport {
public:
    // mapping: as MapColumns gives it, one entry per column of the sheet (missing entries
    // mean none).
    TableImport(ImportTable table, const SheetData& data, bool header, std::vector<int> mapping);

    const ImportTable& table() const { return m_table; }

    // Checks every cell with the table's rules and against what db holds (the lists, the
    // keys already present). Throws DbError when db cannot be read.
    ImportCheck check(const QSqlDatabase& db) const;

    // Checks, and when nothing is refused writes every row in one transaction; returns the
    // number of rows written. Throws DbError naming the first refused cell (or the problem)
    // and writes nothing then. progress (may be null) sees the stage Writing and may stop
    // it with WorkCancelled: nothing is written then either. Every row written is recorded
    // in the history as 导入, in the same transaction.
    qint64 write(const QSqlDatabase& db, WorkProgress* progress = nullptr) const;

private:
    std::vector<qint64> rowsToWrite() const;
    QStringList problems(qint64 rows) const; // of the mapping and the sheet as a whole

    ImportTable m_table;
    const SheetData& m_data;
    bool m_header;
    std::vector<int> m_mapping;
};
