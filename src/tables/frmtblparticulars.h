#pragma once

#include "tables/recordform.h"

class QComboBox;

// The fabric particulars window over tbl面料规格. Lists the rows of the current fabric
// (CurrentFabricName when the window loads) or every row; its name list renames the
// current row; deleting a row deletes the fabric's performance rows with it.
class FrmTblParticulars : public RecordForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrmTblParticulars)

public:
    explicit FrmTblParticulars(Workspace& workspace, QWidget* parent = nullptr);
    ~FrmTblParticulars() override;

protected:
    std::unique_ptr<Recordset> openQuery() override;
    void afterPlacement() override;
    void afterMove() override;
    void deleteCurrent(Recordset& r) override;
    void atUnload() override;

private:
    void productTextChanged(const QString& text);

    QComboBox* m_comProduct = nullptr;
};
