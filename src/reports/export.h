#pragma once

#include "platform/progress.h"

#include <QDateTime>
#include <QList>
#include <QString>

class Recordset;
class Session;

// Copies the recordset's rows into a new spreadsheet and opens it with the desktop's
// program for .xlsx files, for the user to look at, print or save. The file goes into
// the temporary folder under a new name (what it is and when); nothing is ever written
// over an existing file; only the user may read it. An empty recordset writes nothing
// and says so (NothingToExportMessage). The recordset's current record stays where it
// was, whether the export ends or is cancelled. When no program opens the file, a message
// says where it is; when texts had to be cut at the sheet's limit, a message names their
// cells. `what` names the list in the file name (by default the recordset's table).
// The file's author is the user of session.
void ExportToExcel(const Session& session, Recordset& rs, const QString& what = QString());
inline const QString NothingToExportMessage = QStringLiteral("表中没有记录,没有可以导出的明细。");

// A cell of the sheet, counted from 1 as a spreadsheet program shows it (row 1 holds the
// column names).
struct XlsxCell {
    int row = 0;
    int column = 0;
    bool operator==(const XlsxCell&) const = default;
};

// The core of the export: writes a new .xlsx at path whose first worksheet holds the
// columns of SheetColumns (data/sheetcolumns.h), their names in row 1, and one row per
// record from the first, dates as the text
// "yyyy-mm-dd hh:mm:ss" (date values; a text that looks like a date is a text), nulls as
// empty cells, everything else unchanged: numbers as numbers where the
// sheet's number form keeps them exactly, else as their exact text (an integer beyond
// 2^53, a double that needs 17 digits, an infinity or NaN); bytes as hexadecimal text
// ("0x0102"); texts with the format's escapes. A text beyond the sheet's limit of 32,767
// characters is cut there and its cell listed in cutCells. The recordset does not move;
// a row being edited goes out with its pending values. Returns path, or the empty text
// (and writes nothing) when the recordset holds no rows. Throws DbError when the file
// cannot be written; a partial file is removed. progress, when given, hears the rows
// written and may stop the export by throwing WorkCancelled (the file is removed).
// The header row is bold on a light fill; a text with line breaks is wrapped and its row
// as tall as its lines (up to twenty). The file's properties name it (title, by default
// the table's name), its author (who exports it, none when empty) and its database
// (company, comment).
QString WriteXlsx(const Recordset& rs, const QString& path, WorkProgress* progress = nullptr,
                  const QString& title = QString(), QList<XlsxCell>* cutCells = nullptr,
                  const QString& author = QString());

// What the export says about the cells whose texts it cut.
QString CutCellsMessage(const Recordset& rs, const QList<XlsxCell>& cut);

// A path in the temporary folder that no file has yet, such as
// ".../Orlevan-面料明细-20261222-171530.xlsx"; the file is created empty (mode 0600) to
// claim it.
QString NewExportPath(const QString& what, const QDateTime& when = QDateTime::currentDateTime());
