#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class UsrText;

// The subjective grading window: the seam's image beside the standard image of its kind;
// 设定主观类别 writes the typed grade into the seam window's 主观类别 box.
class FrmCalc : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrmCalc)

public:
    // doubleSeam: the seam window's 双线缝 box is ticked; fileName: its 文件 box's text;
    // subjectiveBox: its 主观类别 box, which this window sets.
    FrmCalc(bool doubleSeam, const QString& fileName, QLineEdit* subjectiveBox,
            QWidget* parent = nullptr);
};
