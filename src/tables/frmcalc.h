#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class UsrText;

// The message when 设定主观类别 finds no grade in its box.
inline const QString SubjectiveGradeRefused =
    QStringLiteral("主观类别必须是1到5之间的数字,请重新输入!");

// Whether text is a subjective grade: a number from 1 (severe pucker) to 5 (smooth),
// halves between; the same check wherever a grade is typed.
bool IsSubjectiveGrade(const QString& text);

// The subjective grading window: the seam's image beside the standard image of its kind;
// 设定主观类别 writes the typed grade into the seam window's 主观类别 box.
class FrmCalc : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrmCalc)

public:
    // imageDir: the database's image folder; doubleSeam: the seam window's 双线缝 box is
    // ticked; fileName: its 文件 box's text; subjectiveBox: its 主观类别 box, which this
    // window sets.
    FrmCalc(const QString& imageDir, bool doubleSeam, const QString& fileName,
            QLineEdit* subjectiveBox, QWidget* parent = nullptr);

    // The image files shown: the standard image of the seam's kind and the seam's own.
    QString standardImagePath() const;
    QString seamImagePath() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void setSubjective();

    QString m_imageDir;
    bool m_doubleSeam;
    QString m_fileName;
    QPointer<QLineEdit> m_subjectiveBox;
    bool m_loaded = false;

    QLabel* m_picture1;  // Picture1: the standard image
    QLabel* m_picture2;  // Picture2: the seam's image
    QLabel* m_label1;    // Label1
    UsrText* m_usrText1; // UsrText1: the grade typed
    QPushButton* m_command1;
};
