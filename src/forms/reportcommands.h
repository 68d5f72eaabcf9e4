#pragma once

#include "analysis/fabricfigures.h"
#include "analysis/performancedata.h"

#include <QString>
#include <functional>
#include <optional>

class QDialog;
class QWidget;
class Recordset;
class Session;
class clsCurrentDb;

// What the windows hand out (the spreadsheet export, the fabric charts, the 面料报告 data
// sheet) lives in a module of its own (src/reports, with Qt Charts and libxlsxwriter),
// which Reports() loads the first time a window asks for one: the program starts with
// only what its login window needs.
//
// The module is installed into the program's private library folder
// (/usr/lib/x86_64-linux-gnu/orlevan/liborlevan-reports.so in the package); a build keeps
// it at the same place under the build folder, beside bin, tests and bench. It uses the
// program's own layers below it from the running program (which exports them), so there
// is one database connection and one dialog service; the window hands it the session or
// the connection it works in. Module and program are
// built together from the same sources, so the C++ types may cross.
class ReportCommands {
public:
    virtual ~ReportCommands() = default;

    // The spreadsheet export of the recordset's rows by the user of session
    // (reports/export.h, ExportToExcel).
    virtual void exportToExcel(const Session& session, Recordset& rs,
                               const QString& what) const = 0;
    // 面料报告 of the fabric named name in db, printed by the user of session
    // (reports/fabricsheet.h, WriteFabricSheetFor).
    virtual void writeFabricSheet(clsCurrentDb& db, const Session& session, const QString& name,
                                  std::optional<qint64> performanceId) const = 0;
    // 性能指纹图: a new window (not yet shown) with the fingerprint f of fabricName; a
    // saved PDF names author.
    virtual QDialog* newFingerprintWindow(QWidget* parent, const Fingerprint& f,
                                          const QString& fabricName,
                                          const QString& author) const = 0;
    // 类别分布图: a new window (not yet shown) with the class map of points, the fabric
    // current ringed; choose hears the rowid of a measured fabric clicked on it. Its
    // hover texts read the names from db; a saved PDF names author.
    virtual QDialog* newClassMapWindow(clsCurrentDb& db, QWidget* parent, ClassMapPoints points,
                                       std::optional<qint64> current,
                                       const std::function<void(qint64)>& choose,
                                       const QString& author) const = 0;
    // Rings another fabric on a window of newClassMapWindow (nothing for another window).
    virtual void setClassMapCurrent(QDialog* window, std::optional<qint64> rowid) const = 0;
};

// The reports, loading the module on the first call. Throws DbError with a message naming
// the module when it cannot be loaded (the program goes on without the reports).
const ReportCommands& Reports();

// Called by the reports' code when it is loaded (as the module, or linked into a program
// such as a test): Reports() answers with commands from then on.
void RegisterReportCommands(const ReportCommands* commands);
