#pragma once

#include "tables/recordform.h"

// The sewing process window over tbl缝纫工艺: the rows of the current fabric class
// (CurrentFabricClass when the window loads), or every row when no class is current.
class FrmTblProcess : public RecordForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrmTblProcess)

public:
    explicit FrmTblProcess(Workspace& workspace, QWidget* parent = nullptr);
    ~FrmTblProcess() override;

protected:
    std::unique_ptr<Recordset> openQuery() override;
};
