/*
 * Brings the rows of a sheet into one of the tables named in rules(), either completely or not at
 * all. ImportTableNamed joins the schema with those rules, and MapColumns proposes which sheet
 * column feeds which table column. TableImport keeps that mapping and either checks the rows or
 * writes them. Both ways pass each row once through a RowChecker, which converts the cells,
 * compares them with the listed names and the keys, and collects refusals. A check gathers the
 * refusals of the whole sheet, while a write gives up on the first one it reports and commits only
 * at the very end.
 */
#include "data/tableimport.h"

#include "data/bulktable.h"
#include "data/history.h"
#include "data/schema.h"
#include "data/transaction.h"
#include "platform/dberror.h"
#include "platform/progress.h"

#include <QHash>
#include <QSet>
#include <cmath>
#include <span>

namespace {

// What the windows ask of their rows beside the column types: the name a row belongs to,
// which must be a fabric of the catalogue where the window offers the catalogue's list;
// one performance row per fabric (the classification gives each name one class); the
// measurements that the classification and the grading read.
struct Rules {
    const char* table;
    // Names here take effect only where they equal a column name of the schema; one that matches
    // none is passed over silently by ImportTableNamed.
    std::vector<const char*> required;
    std::vector<const char*> keys;
    const char* listed = nullptr; // a column whose values must be fabrics of tblProduct
};

const std::vector<Rules>& rules() {
    static const std::vector<Rules> all = {
        {"tbl织物性能",
         {"名称", "F-1", "F-2", "B-1", "B-2", "C-1", "C-2", "E100-1", "E100-2", "E20-1", "E20-2",
          "E5-1", "E5-2", "EB5", "G", "ST", "W"},
         {"名称"},
         "名称"},
        {"tbl线缝",
         {"第4分析尺度水平细节系数标准差", "第5分析尺度水平对角系数标准差",
          "第5分析尺度水平细节系数标准差", "双线缝", "图像灰度标准差", "图像熵", "小波能量"},
         {}},
        {"tbl面料规格", {"面料名称"}, {}, "面料名称"},
        {"tbl缝纫工艺", {"缝线类型"}, {}},
        {"xls标准面料性能",
         {"名称", "F-1", "F-2", "B-1", "B-2", "C-1", "C-2", "E100-1", "E100-2", "E20-1", "E20-2",
          "E5-1", "E5-2", "EB5", "G", "ST", "W"},
         {"名称"}},
        {"xls标准缝纫工艺表", {"类别"}, {}},
        {"xls标准面料规格表", {"类别"}, {}},
        {"xls单线缝缝纫皱缩标样等级特征参数",
         {"等级", "第4分析尺度水平细节系数标准差", "第5分析尺度水平对角系数标准差",
          "第5分析尺度水平细节系数标准差", "图像灰度标准差", "图像熵", "小波能量"},
         {"等级"}},
        {"xls双线缝缝纫皱缩标样等级特征参数",
         {"等级", "第4分析尺度水平细节系数标准差", "第5分析尺度水平对角系数标准差",
          "第5分析尺度水平细节系数标准差", "图像灰度标准差", "图像熵", "小波能量"},
         {"等级"}},
    };
    return all;
}

bool contains(const std::vector<const char*>& names, const QString& name) {
    for (const char* n : names)
        if (name == QString::fromUtf8(n))
            return true;
    return false;
}

// An empty text has no character that is not a space, so it is blank as well.
bool isBlank(const QString& text) {
    for (const QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

const QString& emptyText() {
    static const QString empty;
    return empty;
}

// The cell as a value of its column, or the reason why it cannot be one. An empty cell is
// a null; a text of blanks counts as empty.
QString convert(const ImportColumn& column, const SheetCell& cell, InsertValue& out) {
    // Set first, so that a refused cell leaves a null. The caller may reuse out from an earlier
    // row: its other fields can still hold old values, and kind tells which one counts.
    out.kind = InsertValue::Null;
    if (cell.kind == CellKind::Error)
        return QStringLiteral("单元格是错误值 %1").arg(cell.text);
    const bool empty =
        cell.kind == CellKind::Empty || (cell.kind == CellKind::Text && isBlank(cell.text));
    // Decided before the switch, so the conversions below do not meet an empty or blank cell.
    if (empty)
        return column.required ? QStringLiteral("必须填写") : emptyText();
    switch (column.kind) {
    case ImportKind::Text:
        out.kind = InsertValue::Text;
        // Keys and listed names are trimmed because textsOf trims the database's side too: " A "
        // then meets "A". Other texts keep their blanks.
        out.text = column.key || !column.listTable.isEmpty() ? cell.text.trimmed() : cell.text;
        return {};
    case ImportKind::Real: {
        // A boolean cell is refused whatever its text is, so that a truth value does not enter a
        // number column.
        const std::optional<double> v =
            cell.kind == CellKind::Boolean ? std::nullopt : ParseNumber(cell.text);
        if (!v)
            return QStringLiteral("不是数字");
        out.kind = InsertValue::Real;
        out.real = *v;
        return {};
    }
    case ImportKind::Integer: {
        const std::optional<double> v =
            cell.kind == CellKind::Boolean ? std::nullopt : ParseNumber(cell.text);
        // 3.0 passes and 3.5 does not. A NaN would fail here too, as it is unequal to itself,
        // while an infinity would pass and be stopped by the range.
        if (!v || std::trunc(*v) != *v)
            return QStringLiteral("不是整数");
        // Compared as doubles before the cast below, because casting a double outside the range of
        // qint64 is undefined.
        if (*v < double(ImportIntegerMin) || *v > double(ImportIntegerMax))
            return QStringLiteral("超出整数的范围(%1 到 %2)")
                .arg(ImportIntegerMin)
                .arg(ImportIntegerMax);
        out.kind = InsertValue::Integer;
        out.integer = qint64(*v);
        return {};
    }
    case ImportKind::YesNo: {
        const QString t = cell.text.trimmed().toLower();
        static const QStringList yes = {"是", "true", "yes", "1", "-1", "真"};
        static const QStringList no = {"否", "false", "no", "0", "假"};
        if (yes.contains(t) || no.contains(t)) {
            out.kind = InsertValue::Integer;
            // The different spellings are stored as 1 or 0, so "-1" and "真" both become 1.
            out.integer = yes.contains(t) ? 1 : 0;
            return {};
        }
        return QStringLiteral("不是“是”或“否”");
    }
    }
    return {};
}

// The texts of one column of a table, trimmed (nulls left out).
QSet<QString> textsOf(BulkTable& bulk, const QString& table, const QString& column) {
    QSet<QString> out;
    bulk.texts(table, column, [&](const QString& text) { out.insert(text.trimmed()); });
    return out;
}

// The value as a key compares: the text of a whole number as the database gives it back.
QString keyText(const InsertValue& v) {
    switch (v.kind) {
    case InsertValue::Text:
        return v.text;
    case InsertValue::Integer:
        return QString::number(v.integer);
    case InsertValue::Real:
        // Seventeen significant digits keep two different doubles from sharing a key.
        return QString::number(v.real, 'g', 17);
    case InsertValue::Utf8:
        return QString::fromUtf8(v.bytes);
    case InsertValue::Null:
    case InsertValue::Bytes: // the import makes neither
        break;
    }
    return {};
}

// An error value counts as content, so a row holding nothing else is not skipped and its error can
// be refused.
bool emptyRow(const SheetRow& row) {
    for (const SheetCell& c : row)
        if (c.kind != CellKind::Empty && !(c.kind == CellKind::Text && isBlank(c.text)))
            return false;
    return true;
}

} // namespace

QStringList ImportTableNames() {
    QStringList names;
    for (const Rules& r : rules())
        names << QString::fromUtf8(r.table);
    return names;
}

std::optional<ImportTable> ImportTableNamed(const QString& table) {
    for (const Rules& r : rules()) {
        if (table != QString::fromUtf8(r.table))
            continue;
        ImportTable out{table, {}};
        for (const SchemaColumn& c : SchemaColumnsOf(table)) {
            ImportColumn column;
            column.name = c.name;
            switch (c.type) {
            case LayoutType::AutoNumber:
                // This continues the loop over the schema, so the column is missing from the
                // result. A sheet column headed with its name then finds no match and is not
                // imported.
                continue; // the database numbers new rows
            case LayoutType::Real:
                column.kind = ImportKind::Real;
                break;
            case LayoutType::Integer:
            case LayoutType::BigInteger:
                column.kind = ImportKind::Integer;
                break;
            case LayoutType::YesNo:
                column.kind = ImportKind::YesNo;
                break;
            case LayoutType::Text:
                column.kind = ImportKind::Text;
                break;
            }
            column.required = contains(r.required, c.name);
            column.key = contains(r.keys, c.name);
            // Tables without a catalogue list leave listed null, which is tested before it is made
            // into a string.
            if (r.listed && c.name == QString::fromUtf8(r.listed)) {
                column.listTable = QStringLiteral("tblProduct");
                column.listColumn = QStringLiteral("名字");
            }
            out.columns.push_back(column);
        }
        return out;
    }
    return std::nullopt;
}

bool LooksLikeHeader(const ImportTable& table, const SheetData& data) {
    if (data.rows.empty())
        return false;
    // One text cell that equals a column name is enough; the other cells of the row may hold
    // anything.
    for (const SheetCell& cell : data.rows.front())
        for (const ImportColumn& c : table.columns)
            if (cell.kind == CellKind::Text && cell.text.trimmed() == c.name)
                return true;
    return false;
}

std::vector<int> MapColumns(const ImportTable& table, const SheetData& data, bool header) {
    const int n = data.columnCount();
    // One entry per sheet column, holding an index into table.columns, or -1 for a column that is
    // not imported.
    std::vector<int> mapping(std::size_t(n), -1);
    for (int j = 0; j < n; ++j) {
        if (!header) {
            // Without a header the columns pair up by position: five sheet columns and three table
            // columns give 0, 1, 2, -1, -1.
            mapping[std::size_t(j)] = j < int(table.columns.size()) ? j : -1;
            continue;
        }
        // With header set, the sheet needs a first row here, as front() of an empty vector is
        // undefined.
        const SheetRow& first = data.rows.front();
        const QString name =
            j < int(first.size()) ? first[std::size_t(j)].text.trimmed() : QString();
        // Two sheet columns with the same heading both get the same t; the clash is left for
        // problems() to report.
        for (int t = 0; t < int(table.columns.size()); ++t)
            if (table.columns[std::size_t(t)].name == name)
                mapping[std::size_t(j)] = t;
    }
    return mapping;
}

// Letters are digits from 1 to 26 without a zero, hence the c - 1. Column 27 starts with c = 28,
// which gives B, then c = 1, which gives A: "AB". Column 25 is "Z" and 26 is "AA".
QString SheetColumnName(int column) {
    QString name;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

QString ImportRefusalText(const ImportRefusal& r) {
    // The row already counts from 1, the sheet column from 0. The last three texts are filled in
    // by one arg call, so a "%" and digit inside a cell's text is not taken for a placeholder.
    return QStringLiteral("第 %1 行, 第 %2 列(%3):%4")
        .arg(r.row)
        .arg(SheetColumnName(r.sheetColumn), r.column, r.reason);
}

TableImport::TableImport(ImportTable table, const SheetData& data, bool header,
                         std::vector<int> mapping)
    : m_table(std::move(table)), m_data(data), m_header(header && !data.rows.empty()),
      m_mapping(std::move(mapping)) {
    // Padded with -1 to the width of the sheet, but not cut when it is longer. The loop below
    // compares with m_table because the parameter has been moved from.
    m_mapping.resize(std::size_t(std::max(data.columnCount(), int(m_mapping.size()))), -1);
    for (int& t : m_mapping)
        if (t >= int(m_table.columns.size()))
            t = -1;
}

std::vector<qint64> TableImport::rowsToWrite() const {
    std::vector<qint64> rows;
    // The indices are those of the sheet: with a header and a blank third row, four rows give 1
    // and 3. Messages can therefore name the row the user sees.
    for (qint64 r = m_header ? 1 : 0; r < qint64(m_data.rows.size()); ++r)
        if (!emptyRow(m_data.rows[std::size_t(r)]))
            rows.push_back(r);
    return rows;
}

namespace {

// The cells of the rows, checked and turned into values: the lists and the keys present
// are read once, then each row is converted (once, whether it is only checked or
// written too).
class RowChecker {
public:
    // rows: how many rows will be looked at (room for the keys met).
    RowChecker(const ImportTable& table, const SheetData& data, const std::vector<int>& mapping,
               const QSqlDatabase& db, qint64 rows)
        : m_data(data) {
        const std::unique_ptr<BulkTable> bulk = BulkTable::For(db);
        std::vector<bool> taken(table.columns.size(), false);
        for (int j = 0; j < int(mapping.size()); ++j) {
            const int t = mapping[std::size_t(j)];
            if (t < 0 || taken[std::size_t(t)])
                continue; // a column given twice is a problem of the mapping
            // The first sheet column for a table column wins. Skipping later ones keeps each name
            // once in names(), so a check can go on even though problems() reports the clash.
            taken[std::size_t(t)] = true;
            Target target{j, &table.columns[std::size_t(t)], {}, {}, {}};
            if (!target.column->listTable.isEmpty())
                target.list = textsOf(*bulk, target.column->listTable, target.column->listColumn);
            if (target.column->key) {
                target.present = textsOf(*bulk, table.table, target.column->name);
                // Room for the worst case, in which each row brings a new key.
                target.seen.reserve(rows);
            }
            m_targets.push_back(std::move(target));
        }
    }

    // The order is that of m_targets, which row() also follows; insert relies on the two agreeing.
    QStringList names() const {
        QStringList out;
        for (const Target& t : m_targets)
            out << t.column->name;
        return out;
    }
    std::size_t width() const { return m_targets.size(); }

    // Row r of the sheet (from 0) into values, one per column of names(); its refused
    // cells are added to refusals.
    void row(qint64 r, std::span<InsertValue> values, std::vector<ImportRefusal>& refusals) {
        // Rows may be shorter than the mapping; cells beyond their end are read as this default
        // one.
        static const SheetCell none;
        const SheetRow& row = m_data.rows[std::size_t(r)];
        for (std::size_t k = 0; k < m_targets.size(); ++k) {
            Target& t = m_targets[k];
            const ImportColumn& c = *t.column;
            InsertValue& value = values[k];
            QString reason = convert(
                c, t.sheetColumn < int(row.size()) ? row[std::size_t(t.sheetColumn)] : none, value);
            // Nulls skip the list and the key comparison, so an optional listed column may stay
            // empty. A required one has already been refused by convert.
            if (reason.isEmpty() && value.kind != InsertValue::Null) {
                if (!c.listTable.isEmpty() && !t.list.contains(value.text))
                    reason = QStringLiteral("“%1”不在 %2 的 %3 中")
                                 .arg(value.text, c.listTable, c.listColumn);
                if (reason.isEmpty() && c.key) {
                    const QString key = keyText(value);
                    if (t.present.contains(key)) {
                        reason = QStringLiteral("表中已有%1为“%2”的行").arg(c.name, key);
                    } else {
                        // Only the first row with a key is remembered: if sheet rows 5, 9 and 12
                        // share one, both 9 and 12 are reported as repeating row 5. A row passed
                        // in twice would count as a repeat of itself, so each may be given to a
                        // checker once.
                        const auto it = t.seen.constFind(key);
                        if (it != t.seen.constEnd())
                            reason = QStringLiteral("与第 %1 行重复").arg(*it + 1);
                        else
                            t.seen.insert(key, r);
                    }
                }
            }
            if (!reason.isEmpty()) {
                // r counts from 0 with the header included, so r + 1 is the row number in the
                // sheet; the column stays counted from 0.
                refusals.push_back({r + 1, t.sheetColumn, c.name, reason});
                // The refused value is not handed on. The row itself still is, so the caller has
                // to look at refusals before keeping what was written.
                value.kind = InsertValue::Null;
            }
        }
    }

private:
    struct Target {
        int sheetColumn;
        // Points into the ImportTable given to the constructor; that table and the sheet behind
        // m_data must outlive the checker.
        const ImportColumn* column;
        QSet<QString> list;          // the values a listed column may take
        QSet<QString> present;       // a key's values already in the table
        QHash<QString, qint64> seen; // a key's values met so far, with their row
    };
    const SheetData& m_data;
    std::vector<Target> m_targets;
};

} // namespace

QStringList TableImport::problems(qint64 rows) const {
    QStringList out;
    const int columns = int(m_table.columns.size());
    // For each table column, the first sheet column mapped to it, or -1. Later ones are reported
    // against that first: A, C and D on one column give "A and C" and "A and D".
    std::vector<int> sheetColumnOf(std::size_t(columns), -1);
    for (int j = 0; j < int(m_mapping.size()); ++j) {
        const int t = m_mapping[std::size_t(j)];
        if (t < 0)
            continue;
        int& first = sheetColumnOf[std::size_t(t)];
        if (first >= 0)
            out << QStringLiteral("第 %1 列和第 %2 列都导入到“%3”")
                       .arg(SheetColumnName(first), SheetColumnName(j),
                            m_table.columns[std::size_t(t)].name);
        else
            first = j;
    }
    for (int t = 0; t < columns; ++t)
        if (m_table.columns[std::size_t(t)].required && sheetColumnOf[std::size_t(t)] < 0)
            out << QStringLiteral("必须填写的列“%1”没有对应的列")
                       .arg(m_table.columns[std::size_t(t)].name);
    // The caller passes the count from rowsToWrite, so a sheet with just a header or blank rows
    // ends up here.
    if (rows == 0)
        out << QStringLiteral("没有可以导入的行");
    return out;
}

ImportCheck TableImport::check(const QSqlDatabase& db) const {
    ImportCheck result;
    const std::vector<qint64> rows = rowsToWrite();
    result.rows = qint64(rows.size());
    result.problems = problems(result.rows);
    // Runs even when there are problems, so the user sees the refused cells of the mapped columns
    // together with them.
    RowChecker checker(m_table, m_data, m_mapping, db, qint64(rows.size()));
    // One buffer serves all rows; the converted values are dropped, as only the refusals matter
    // here.
    std::vector<InsertValue> values(checker.width());
    for (const qint64 r : rows)
        checker.row(r, values, result.refusals);
    return result;
}

qint64 TableImport::write(const QSqlDatabase& db, WorkProgress* progress) const {
    const std::vector<qint64> rows = rowsToWrite();
    // Mapping problems are found before the transaction is opened, and the first of them becomes
    // the message.
    const QStringList wrong = problems(qint64(rows.size()));
    if (!wrong.isEmpty())
        throw DbError(QStringLiteral("没有导入任何行:") + wrong.front());
    const ProgressReport report(progress);
    report.stage(WorkStage::Importing, qint64(rows.size()));

    // Each row is checked as it is written; one refused cell undoes the transaction, and
    // with it the rows' history.
    Transaction transaction(db);
    // Made after the transaction, so the keys it reads and the rows inserted below belong to the
    // same one.
    RowChecker checker(m_table, m_data, m_mapping, db, qint64(rows.size()));
    std::vector<ImportRefusal> refusals;
    BulkTable::For(db)->insert(
        m_table.table, checker.names(), qint64(rows.size()),
        [&](qint64 i, std::span<InsertValue> values) {
            // i counts the rows to write, not those of the sheet: with rows 1 and 3 to write, i =
            // 1 reads sheet row 3.
            checker.row(rows[std::size_t(i)], values, refusals);
        },
        [&](qint64 done) {
            // Throwing from here leaves insert and passes the commit by, so a long import ends
            // soon after a bad cell instead of running to its end.
            if (!refusals.empty())
                throw DbError(QStringLiteral("没有导入任何行:") +
                              ImportRefusalText(refusals.front()));
            report.advance(done);
        },
        ChangeAction::Imported);
    // Covers refusals added after the last progress call; without it their cells would be
    // committed as nulls.
    if (!refusals.empty())
        throw DbError(QStringLiteral("没有导入任何行:") + ImportRefusalText(refusals.front()));
    transaction.commit();
    // Header and blank rows are not in this count.
    return qint64(rows.size());
}
