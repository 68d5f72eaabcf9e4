#pragma once

#include "tables/recordform.h"

// The seam window over tbl线缝, shown modally: seam features, the seam's image (imported
// into the image folder, shown with the desktop's viewer) and its two pucker grades,
// objective (computed) and subjective (given by eye in the grading window).
class FrmTblSeam : public RecordForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrmTblSeam)

public:
    explicit FrmTblSeam(Workspace& workspace, QWidget* parent = nullptr);
    ~FrmTblSeam() override;

    // The image folder: tu beside the workspace's database.
    QString imageFolder() const;

public slots:
    void importImage();     // 导入图片
    void viewImage();       // 查看图片
    void gradeObjective();  // 级别判定
    void gradeSubjective(); // 主观判定

protected:
    std::unique_ptr<Recordset> openQuery() override;

private:
    QPushButton* m_command1 = nullptr;
    QPushButton* m_command2 = nullptr;
    QPushButton* m_command3 = nullptr;
    QPushButton* m_command4 = nullptr;
};
