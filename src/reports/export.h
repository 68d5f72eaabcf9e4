#pragma once

#include "platform/progress.h"

#include <QDateTime>
#include <QString>

class Recordset;

// Copies the recordset's rows into a new spreadsheet and opens it with the desktop's
// program for .xlsx files, for the user to look at, print or save. The file goes into
// the temporary folder under a new name (what it is and when); nothing is ever written
// over an existing file; only the user may read it. An empty recordset writes nothing
// and says so (NothingToExportMessage). Afterwards the recordset
// stands past its last record. When no program opens the file, a message says where it
// is. `what` names the list in the file name (by default the recordset's table).
void ExportToExcel(Recordset& rs, const QString& what = QString());
inline const QString NothingToExportMessage = QStringLiteral("表中没有记录,没有可以导出的明细。");

// The core of the export: writes a new .xlsx at path whose first worksheet holds the
// column names in row 1 and one row per record from the first, dates as the text
// "yyyy-mm-dd hh:mm:ss" (date values, and the ISO texts of columns declared as dates or
// times), nulls as empty cells, numbers as numbers and everything else as text. Returns path, or
// the empty text (and writes nothing) when the recordset holds no rows. Throws DbError when the
// file cannot be written; a partial file is removed. progress, when given, hears the
// rows written and may stop the export by throwing WorkCancelled (the file is removed).
// The header row is bold on a light fill; a text with line breaks is wrapped and its row
// as tall as its lines (up to twenty). The file's properties name it (title, by default
// the table's name), its author (the logged-in user) and its database (company, comment).
QString WriteXlsx(Recordset& rs, const QString& path, WorkProgress* progress = nullptr,
                  const QString& title = QString());

// Where the current data came from, for people: the database file, or the server's
// location without any password. Empty without a database.
QString DatabaseDescription();

// A path in the temporary folder that no file has yet, such as
// ".../Orlevan-面料明细-20261222-171530.xlsx"; the file is created empty (mode 0600) to
// claim it.
QString NewExportPath(const QString& what, const QDateTime& when = QDateTime::currentDateTime());
