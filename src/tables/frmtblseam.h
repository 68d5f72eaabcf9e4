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

    QPushButton* command1() const { return m_command1; } // 级别判定
    QPushButton* command2() const { return m_command2; } // 导入图片
    QPushButton* command3() const { return m_command3; } // 查看图片
    QPushButton* command4() const { return m_command4; } // 主观判定

    // The image folder: AppDir() + "tu/".
    static QString imageFolder();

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
