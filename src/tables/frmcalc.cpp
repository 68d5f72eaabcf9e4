#include "tables/frmcalc.h"

#include "controls/usrtext.h"
#include "data/datafolder.h"
#include "forms/formhelpers.h"
#include "platform/dialogs.h"
#include "platform/errorguard.h"
#include "platform/twips.h"

#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

namespace {

// A picture box: the picture from its top-left corner, at its own size when it fits and
// otherwise scaled down whole, its proportions kept.
QLabel* PictureBox(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* box = new QLabel(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(twipsRect(left, top, width, height));
    box->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    box->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    box->setScaledContents(false);
    return box;
}

void ShowPicture(QLabel* box, const QString& path) {
    const QPixmap picture(path); // null for a missing file or one that is no picture
    if (picture.isNull()) {
        box->clear();
        return;
    }
    const QSize room = box->contentsRect().size();
    if (picture.width() <= room.width() && picture.height() <= room.height())
        box->setPixmap(picture);
    else
        box->setPixmap(picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

bool IsSubjectiveGrade(const QString& text) {
    bool ok = false;
    const double grade = text.trimmed().toDouble(&ok);
    return ok && grade >= 1.0 && grade <= 5.0;
}

FrmCalc::FrmCalc(const QString& imageDir, bool doubleSeam, const QString& fileName,
                 QLineEdit* subjectiveBox, QWidget* parent)
    : QDialog(parent), m_imageDir(imageDir), m_doubleSeam(doubleSeam), m_fileName(fileName),
      m_subjectiveBox(subjectiveBox) {
    setObjectName(QStringLiteral("frmCalc"));
    setWindowTitle(QStringLiteral("主观"));
    resize(twipsSize(12360, 8370));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(8.25);
    setFont(font);

    m_picture1 = PictureBox(this, "Picture1", 0, 120, 7095, 7695);
    m_picture2 = PictureBox(this, "Picture2", 7080, 240, 5055, 7575);

    m_label1 = new QLabel(QStringLiteral("主观判定类别"), this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->move(twips(2760), twips(8040));
    m_label1->setAutoFillBackground(false); // transparent
    m_label1->adjustSize();

    m_usrText1 = new UsrText(this);
    m_usrText1->setObjectName(QStringLiteral("UsrText1"));
    m_usrText1->setGeometry(twipsRect(4080, 8040, 1695, 300));
    QFont song(QStringLiteral("宋体"));
    song.setPointSize(9);
    m_usrText1->setFontValue(song);
    m_usrText1->setIsNumber(true);
    m_usrText1->setText(QStringLiteral("1"));

    m_command1 = new QPushButton(QStringLiteral("设定主观类别"), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->setGeometry(twipsRect(5880, 7920, 1335, 360));
    m_command1->setAutoDefault(false);
    connect(m_command1, &QPushButton::clicked, this,
            [this] { Guarded([this] { setSubjective(); }); });
}

QString FrmCalc::standardImagePath() const {
    // The database's own standard image first (a lab may photograph its own standards),
    // else the one shipped with the program.
    const QString name =
        m_doubleSeam ? QStringLiteral("双线缝标样图像.jpg") : QStringLiteral("单线缝标样图像.jpg");
    const QString own = m_imageDir + name;
    return QFileInfo::exists(own) ? own : ShippedFilesDir() + name;
}

QString FrmCalc::seamImagePath() const {
    // A name with a folder part would lead out of tu: it shows nothing, as the empty
    // name does (it names tu itself).
    return IsBareFileName(m_fileName) ? m_imageDir + m_fileName : m_imageDir;
}

void FrmCalc::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_loaded) {
        m_loaded = true;
        load();
    }
}

void FrmCalc::load() {
    // Each picture on its own: a missing or unreadable file leaves its box empty.
    Guarded([this] { ShowPicture(m_picture1, standardImagePath()); });
    Guarded([this] { ShowPicture(m_picture2, seamImagePath()); });
}

void FrmCalc::setSubjective() {
    if (!IsSubjectiveGrade(m_usrText1->Text())) {
        ShowMsg(SubjectiveGradeRefused, 64);
        m_usrText1->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (m_subjectiveBox)
        m_subjectiveBox->setText(m_usrText1->Text());
    ShowMsg(QStringLiteral("输入客观数据"), 64);
    accept();
}
