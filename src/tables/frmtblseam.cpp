#include "tables/frmtblseam.h"

#include "analysis/grading.h"
#include "data/currentdb.h"
#include "data/datafolder.h"
#include "data/recordset.h"
#include "data/workspace.h"
#include "forms/formhelpers.h"
#include "platform/dberror.h"
#include "platform/dialogs.h"
#include "platform/errorguard.h"
#include "tables/frmcalc.h"
#include "tables/recordbinder.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QUuid>
#include <filesystem>
#include <system_error>

namespace {

constexpr int FileBox = 4;
constexpr int SubjectiveBox = 8;
constexpr int DoubleSeamBox = 4;

// Copies source into folder under name, replacing a file of that name. The new file is
// written beside the old one first, so a source that cannot be read, or a copy that
// fails, leaves the old image in place.
void copyReplacing(const QString& source, const QString& folder, const QString& name) {
    if (!QDir().mkpath(folder))
        throw DbError(QStringLiteral("无法建立图片文件夹“%1”").arg(folder));
    const QString target = QDir(folder).filePath(name);
    const QFileInfo sourceInfo(source);
    const QFileInfo targetInfo(target);
    // Choosing the image that is already in the folder: nothing to copy.
    if (targetInfo.exists() && sourceInfo.canonicalFilePath() == targetInfo.canonicalFilePath())
        return;
    const QString temporary =
        QDir(folder).filePath(QStringLiteral(".") + name + QStringLiteral(".") +
                              QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".part"));
    QFile in(source);
    if (!in.copy(temporary)) {
        QFile::remove(temporary);
        throw DbError(QStringLiteral("无法把图片“%1”复制到图片文件夹: %2")
                          .arg(QDir::toNativeSeparators(source), in.errorString()));
    }
    // Renaming over the old file replaces it in one step: there is never a moment
    // without an image of that name.
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(temporary).toStdString(),
                            QFile::encodeName(target).toStdString(), ec);
    if (ec) {
        QFile::remove(temporary);
        throw DbError(QStringLiteral("无法写入图片文件夹中的“%1”").arg(name));
    }
}

} // namespace

FrmTblSeam::FrmTblSeam(Workspace& workspace, QWidget* parent)
    : RecordForm(workspace, QStringLiteral("frmtbl线缝"), QStringLiteral("tbl线缝"), 10680, 7500,
                 4320, parent) {
    addTextField(0, QStringLiteral("ID"), 60, 120, 4320);
    addTextField(1, QStringLiteral("第4分析尺度水平细节系数标准差"), 380, 120, 4320);
    addTextField(2, QStringLiteral("第5分析尺度水平对角系数标准差"), 700, 120, 4320);
    addTextField(3, QStringLiteral("第5分析尺度水平细节系数标准差"), 1020, 120, 4320);
    addCheckField(DoubleSeamBox, QStringLiteral("双线缝"), 1340, 120, 4320);
    addTextField(5, QStringLiteral("图像灰度标准差"), 1660, 120, 4320);
    addTextField(6, QStringLiteral("图像熵"), 1980, 120, 4320);
    addTextField(7, QStringLiteral("小波能量"), 2300, 120, 4320);
    // Ends before 导入图片 beside it.
    addTextField(FileBox, QStringLiteral("文件"), 2640, 120, 4320, 1380, 285,
                 QStringLiteral("图样:"));
    addTextField(SubjectiveBox, QStringLiteral("主观类别"), 3000, 120, 4320, 1455);
    addTextField(9, QStringLiteral("客观类别"), 3360, 120, 4320, 1455);
    // The computed grade, as the grid shows it: its full digits would not fit the box.
    setShownDigits(9, 6);
    // The subjective grade reaches the record at once, typed or set by the grading window.
    setWriteOnAnyChange(SubjectiveBox);
    // Typed here or set by the grading window, the grade is the one the grading window
    // takes: a number from 1 to 5.
    binder()->setCheck(txtFields(SubjectiveBox), [](const QString& text) {
        return IsSubjectiveGrade(text) ? std::nullopt : std::optional(SubjectiveGradeRefused);
    });

    m_command2 =
        addOwnButton(this, QStringLiteral("Command2"), QStringLiteral("导入图片"), 5760, 2640);
    m_command3 =
        addOwnButton(this, QStringLiteral("Command3"), QStringLiteral("查看图片"), 6840, 2640);
    m_command1 =
        addOwnButton(this, QStringLiteral("Command1"), QStringLiteral("级别判定"), 5880, 3120);
    m_command4 =
        addOwnButton(this, QStringLiteral("Command4"), QStringLiteral("主观判定"), 6960, 3120);
    connect(m_command2, &QPushButton::clicked, this, &FrmTblSeam::importImage);
    enableImport(QStringLiteral("tbl线缝"), 5829);
    connect(m_command3, &QPushButton::clicked, this, &FrmTblSeam::viewImage);
    connect(m_command1, &QPushButton::clicked, this, &FrmTblSeam::gradeObjective);
    connect(m_command4, &QPushButton::clicked, this, &FrmTblSeam::gradeSubjective);
}

FrmTblSeam::~FrmTblSeam() = default;

QString FrmTblSeam::imageFolder() const {
    return workspace().imageDir();
}

std::unique_ptr<Recordset> FrmTblSeam::openQuery() {
    return workspace().db().OpenRecordset(QStringLiteral("select * from tbl线缝"));
}

void FrmTblSeam::importImage() {
    Guarded([&] {
        const QString path =
            Dialogs().openFile(QStringLiteral("导入图片"), QStringLiteral("(*.jpg);;(*.*)"));
        if (path.isEmpty())
            return;
        QLineEdit* box = txtFields(FileBox);
        const QString name = QFileInfo(path).fileName();
        box->setText(name);
        try {
            copyReplacing(path, imageFolder(), name);
        } catch (...) {
            // The box goes back to what the record holds: it names no file that is there.
            binder()->refresh();
            throw;
        }
        try {
            rs().setValue(QStringLiteral("文件"), box->text());
        } catch (const DbError&) {
        }
        box->setFocus(Qt::OtherFocusReason);
    });
}

void FrmTblSeam::viewImage() {
    // Only a picture of the image folder: a name like ../secret.txt opens nothing.
    const QString name = txtFields(FileBox)->text();
    if (IsBareFileName(name))
        ShellOpen(imageFolder() + name);
}

void FrmTblSeam::gradeObjective() {
    Guarded([&] {
        binder()->ensureAccepted();
        GradeSeamPucker(workspace().db(), rs());
        Dialogs().message(GradingDoneMessage, 0, AppTitle);
        // The grade is a pending change of the record: its box shows it at once.
        binder()->refreshChanged();
    });
}

void FrmTblSeam::gradeSubjective() {
    Guarded([&] {
        FrmCalc calc(workspace().imageDir(), chkFields(DoubleSeamBox)->checkState() == Qt::Checked,
                     txtFields(FileBox)->text(), txtFields(SubjectiveBox), this);
        // The grade given by eye goes into the history as such, not as an edit.
        if (calc.exec() == QDialog::Accepted && rs().hasCurrent())
            rs().setChangeAction(QStringLiteral("主观类别"), ChangeAction::Judged);
    });
}
