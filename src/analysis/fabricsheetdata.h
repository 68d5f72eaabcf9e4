#pragma once

#include "analysis/fabricfigures.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class clsCurrentDb;

// What the 面料报告 data sheet of one fabric shows, read from a database: its
// catalogue entry, its measurements against its class's band, its rows of 面料规格 and
// the sewing-process rows of its class, who printed it and when. The layout is the
// reports' (reports/fabricsheet.h).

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
    SheetTable particulars;               // tbl面料规格 of the name
    SheetTable sewing;                    // tbl缝纫工艺 of the class
    QString user;                         // who printed it
    QString database; // where it came from: the file, or the server (no password)
    QDateTime made;
};

// Gathers the sheet of the fabric named name from db: the first catalogue entry of the
// name in table order, its photograph in db's image folder (ImageDirFor); the measured
// row performanceId (its ID), without it the first of the name; the 规格 rows of the name
// and the sewing rows of the measured row's class (classes compared as numbers: "3" is
// "3.0"), each in table order, their values as text. Who prints it (user) is the
// caller's to fill in. Throws DbError.
FabricSheet ReadFabricSheet(clsCurrentDb& db, const QString& name,
                            std::optional<qint64> performanceId = {});
