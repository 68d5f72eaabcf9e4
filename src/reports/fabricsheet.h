#pragma once

#include "analysis/fabricfigures.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// 面料报告: the data sheet of one fabric on A4 pages, for the sewing floor: its catalogue
// entry and photograph, its measurements against its class's band with the fingerprint
// chart, its rows of 面料规格 and the sewing-process rows of its class, who made it
// and when. Text stays text in the PDF, in an embedded Song face.

struct SheetTable {
    QStringList columns;
    QList<QStringList> rows;
};

struct FabricSheet {
    QString name;
    // tblProduct, where the name is in the catalogue.
    bool inCatalogue = false;
    QString number, material, weave, description, photoPath;
    // tbl织物性能, where the fabric has been measured.
    bool measured = false;
    Eigen::RowVectorXd profile;       // F-1 … W
    std::optional<Fingerprint> print; // with its band; none without a standard set
    QString fabricClass;
    Eigen::RowVectorXd bandLow, bandHigh; // the band in the measurements' own units
    SheetTable specifications;            // tbl面料规格 of the name
    SheetTable sewing;                    // tbl缝纫工艺 of the class
    QString user;                         // who printed it
    QString database; // where it came from: the file, or the server (no password)
    QDateTime made;
};

// Gathers the sheet of the fabric named name through CurrentDb. performanceId picks the
// measured row (its ID); without it the first row of that name in table order.
FabricSheet ReadFabricSheet(const QString& name, std::optional<qint64> performanceId = {});
// Writes the sheet as a PDF file at path. Throws DbError with a message when the file
// cannot be written; nothing is left behind then.
void WriteFabricSheetPdf(const FabricSheet& sheet, const QString& path);
// The 面料报告 command: asks where to save (proposing 面料报告-<name>.pdf in the user's
// documents folder), writes the sheet and opens it with the desktop's PDF viewer. A file
// that cannot be written is told and the question asked again.
void WriteFabricSheetFor(const QString& name, std::optional<qint64> performanceId = {});
