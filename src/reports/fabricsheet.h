#pragma once

#include "analysis/fabricsheetdata.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;
class Session;
class clsCurrentDb;

// 面料报告: the data sheet of one fabric on A4 pages, for the sewing floor: its catalogue
// entry and photograph, its measurements against its class's band with the fingerprint
// chart, its rows of 面料规格 and the sewing-process rows of its class, who made it
// and when. Text stays text in the PDF, in an embedded Song face. What it shows is read
// by ReadFabricSheet (analysis/fabricsheetdata.h); here is its layout.

// Writes the sheet as a PDF file at path. Throws DbError with a message when the file
// cannot be written; nothing is left behind then.
void WriteFabricSheetPdf(const FabricSheet& sheet, const QString& path);
// The 面料报告 command for the user of session, read from db: asks where to save (proposing
// 面料报告-<name>.pdf in the user's documents folder), writes the sheet and opens it with the
// desktop's PDF viewer. A file that cannot be written is told and the question asked again.
void WriteFabricSheetFor(clsCurrentDb& db, const Session& session, const QString& name,
                         std::optional<qint64> performanceId = {});
