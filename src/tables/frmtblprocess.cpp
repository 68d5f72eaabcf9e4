/*
 * Edits the rows of tbl缝纫工艺, narrowed on opening to the fabric class held in the session.
 */
#include "tables/frmtblprocess.h"

#include "data/currentdb.h"
#include "data/recordset.h"
#include "data/workspace.h"

FrmTblProcess::FrmTblProcess(Workspace& workspace, QWidget* parent)
    : RecordForm(workspace, QStringLiteral("frmtbl缝纫工艺"), QStringLiteral("tbl缝纫工艺"), 7350,
                 6735, 2295, parent) {
    const char16_t* columns[] = {u"ID",       u"缝线类型", u"缝线速度", u"缝线张力",
                                 u"缝线支数", u"缝线种类", u"针号"};
    // Boxes stand 320 apart: 针号, index 6, has its top at 60 + 320 * 6 = 1980.
    for (int i = 0; i < 7; ++i)
        addTextField(i, QString::fromUtf16(columns[i]), 60 + 320 * i, 120, 2040);
    enableImport(QStringLiteral("tbl缝纫工艺"), 5829);
}

FrmTblProcess::~FrmTblProcess() = default;

std::unique_ptr<Recordset> FrmTblProcess::openQuery() {
    // The class must equal 缝线类型 exactly; it is passed as a bound value, so quotes in it need no
    // escaping.
    const QString fabricClass = workspace().session().currentFabricClass();
    if (fabricClass.isEmpty())
        return workspace().db().OpenRecordset(QStringLiteral("select * from tbl缝纫工艺"));
    return workspace().db().OpenRecordset(
        QStringLiteral("select * from \"tbl缝纫工艺\" where \"缝线类型\" = ?"), {fabricClass});
}
