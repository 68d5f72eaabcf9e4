#include "reports/export.h"

#include "data/recordset.h"
#include "data/valuetypes.h"
#include "forms/desktopfiles.h"
#include "forms/progressdialog.h"
#include "platform/dberror.h"
#include "platform/dialogs.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <optional>
#include <vector>
#include <xlsxwriter.h>

namespace {

// Owns the workbook until it is closed, so that every path out of WriteXlsx closes it
// (libxlsxwriter writes the file and frees the workbook in workbook_close).
class Workbook {
public:
    explicit Workbook(const QString& path) : m_path(path) {
        const QByteArray file = QFile::encodeName(path);
        // Rows go to the file as they are written, so memory stays flat however long the
        // list; the rows are written in order, which is all this mode asks.
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        m_book = workbook_new_opt(file.constData(), &options);
        if (!m_book)
            throw DbError(QStringLiteral("无法创建电子表格文件 %1").arg(path));
    }
    ~Workbook() {
        if (m_book) {
            workbook_close(m_book);
            QFile::remove(m_path); // only reached when writing failed
        }
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    lxw_workbook* get() const { return m_book; }
    void close() {
        const lxw_error err = workbook_close(m_book);
        m_book = nullptr;
        if (err != LXW_NO_ERROR) {
            QFile::remove(m_path);
            throw DbError(QStringLiteral("无法写入电子表格文件 %1: %2")
                              .arg(m_path, QString::fromUtf8(lxw_strerror(err))));
        }
    }

private:
    QString m_path;
    lxw_workbook* m_book = nullptr;
};

void check(lxw_error err, int row, int column) {
    if (err != LXW_NO_ERROR)
        throw DbError(QStringLiteral("无法写入电子表格的第 %1 行第 %2 列: %3")
                          .arg(row + 1)
                          .arg(column + 1)
                          .arg(QString::fromUtf8(lxw_strerror(err))));
}

const QString DateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// A date value as the sheet receives it, in the one fixed form; nullopt for other values
// (a text that looks like a date is a text: the layout keeps no dates).
std::optional<QString> dateText(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.toDateTime().toString(DateFormat);
    case QMetaType::QDate:
        return v.toDate().startOfDay().toString(DateFormat);
    default:
        return std::nullopt;
    }
}

QString cellText(const QVariant& v) {
    if (auto date = dateText(v))
        return *date;
    return v.toString();
}

// Width in character cells: wide (CJK) characters take two.
int displayWidth(const QString& text) {
    int w = 0;
    for (QChar c : text)
        w += c.unicode() >= 0x1100 ? 2 : 1;
    return w;
}

void writeCell(lxw_worksheet* sheet, int row, int column, const QVariant& v) {
    if (v.isNull())
        return; // a null leaves the cell empty
    lxw_error err = LXW_NO_ERROR;
    if (auto date = dateText(v)) {
        const QByteArray text = date->toUtf8();
        err = worksheet_write_string(sheet, row, column, text.constData(), nullptr);
    } else if (v.typeId() == QMetaType::Bool) {
        err = worksheet_write_boolean(sheet, row, column, v.toBool(), nullptr);
    } else if (IsNumberType(v.typeId())) {
        err = worksheet_write_number(sheet, row, column, v.toDouble(), nullptr);
    } else {
        const QByteArray text = v.toString().toUtf8();
        err = worksheet_write_string(sheet, row, column, text.constData(), nullptr);
    }
    check(err, row, column);
}

} // namespace

QString WriteXlsx(Recordset& rs, const QString& path, WorkProgress* observer) {
    const ProgressReport progress(observer);
    if (rs.RecordCount() == 0)
        return QString();
    rs.MoveFirst();

    Workbook book(path);
    lxw_worksheet* sheet = workbook_add_worksheet(book.get(), nullptr);
    if (!sheet)
        throw DbError(QStringLiteral("无法创建电子表格文件 %1").arg(path));

    const int columns = rs.fieldCount();
    std::vector<int> widths(columns, 8);
    for (int i = 0; i < columns; ++i) {
        const QString name = rs.fieldName(i);
        const QByteArray text = name.toUtf8();
        check(worksheet_write_string(sheet, 0, i, text.constData(), nullptr), 0, i);
        widths[i] = std::max(widths[i], displayWidth(name));
    }

    const int records = rs.RecordCount();
    progress.stage(WorkStage::Writing, records);
    for (int j = 0; j < records; ++j) {
        if (j % 256 == 0)
            progress.advance(j);
        for (int k = 0; k < columns; ++k) {
            const QVariant v = rs.value(k);
            writeCell(sheet, j + 1, k, v);
            if (!v.isNull())
                widths[k] = std::max(widths[k], displayWidth(cellText(v)));
        }
        rs.MoveNext();
    }

    // Columns wide enough for their longest entry, within reason, so the sheet reads at once.
    for (int i = 0; i < columns; ++i)
        worksheet_set_column(sheet, i, i, std::min(widths[i], 60) + 2, nullptr);
    // The list is there to be printed: the names stay in view and head every page, and the
    // columns go onto one page across.
    worksheet_freeze_panes(sheet, 1, 0);
    worksheet_repeat_rows(sheet, 0, 0);
    worksheet_set_landscape(sheet);
    worksheet_fit_to_pages(sheet, 1, 0);
    worksheet_gridlines(sheet, LXW_SHOW_ALL_GRIDLINES);

    book.close();
    return path;
}

QString NewExportPath(const QString& what, const QDateTime& when) {
    const QString base = QDir(QDir::tempPath())
                             .filePath(QStringLiteral("Orlevan-%1-%2")
                                           .arg(FileNameSafe(what),
                                                when.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    for (int n = 1;; ++n) {
        const QString path =
            n == 1 ? base + QStringLiteral(".xlsx") : base + QStringLiteral("-%1.xlsx").arg(n);
        // Claiming the name with a new, empty file keeps two exports of one second apart
        // and never touches a file that is there already.
        // The lab's list is the lab's: in a folder every user reads, only the user may.
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return path;
        if (!f.exists() || n > 999)
            throw DbError(QStringLiteral("无法在临时文件夹 %1 中创建文件: %2")
                              .arg(QDir::toNativeSeparators(QDir::tempPath()), f.errorString()));
    }
}

void ExportToExcel(Recordset& rs, const QString& what) {
    if (rs.RecordCount() == 0) {
        ShowMsg(NothingToExportMessage, 64);
        return;
    }
    const QString name = what.isEmpty()
                             ? (rs.tableName().isEmpty() ? QStringLiteral("明细") : rs.tableName())
                             : what;
    const QString path = NewExportPath(name);
    try {
        ProgressDialog progress(QApplication::activeWindow(), QStringLiteral("打印明细"));
        WriteXlsx(rs, path, &progress);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    OpenWithDesktopProgram(
        path, QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
        QStringLiteral("没有找到能打开电子表格的程序。明细已写入文件:\n%1"));
}
