/*
 * Builds the about dialog with fixed positions and no layout, so a longer text must still fit the
 * rectangle given to its label. The constructor creates the widgets and the fixed texts; the
 * window title, program title, version and position wait for the first show. From then on the
 * dialog only reacts to its two buttons, one closing it and the other starting the system
 * information program.
 */
#include "app/frmabout.h"

#include "forms/windowsupport.h"

#include "platform/dialogs.h"
#include "platform/errorguard.h"
#include "platform/sysinfo.h"
#include "platform/twips.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

namespace {
// Here y and height are already pixels, while the left edge and width are converted from twips.
// The line ends at 5680, past the 5460 width of the window, which cuts it at the right edge.
QFrame* line(QWidget* parent, const QString& name, const QColor& color, int y, int height) {
    auto* l = new QFrame(parent);
    l->setObjectName(name);
    l->setFrameShape(QFrame::NoFrame);
    // Without this a child widget leaves its background unpainted and the palette colour set below
    // would not show.
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, color);
    l->setPalette(p);
    l->setGeometry(twips(120), y, twips(5680 - 120), height);
    return l;
}
} // namespace

FrmAbout::FrmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmAbout"));
    setFixedSize(twipsSize(5460, 3420));

    m_lblVersion = new QLabel(this);
    m_lblVersion->setObjectName(QStringLiteral("lblVersion"));
    m_lblVersion->setGeometry(twipsRect(600, 120, 3885, 225));

    m_lblTitle = new QLabel(this);
    m_lblTitle->setObjectName(QStringLiteral("lblTitle"));
    m_lblTitle->setGeometry(twipsRect(360, 600, 3885, 480));
    QFont titleFont = m_lblTitle->font();
    titleFont.setPointSize(18);
    titleFont.setBold(true);
    m_lblTitle->setFont(titleFont);

    m_lblDescription = new QLabel(this);
    m_lblDescription->setObjectName(QStringLiteral("lblDescription"));
    m_lblDescription->setGeometry(twipsRect(120, 1200, 3645, 450));
    m_lblDescription->setWordWrap(true);
    m_lblDescription->setText(QStringLiteral("服装工程面料数据库:面料目录、工程数据,\n"
                                             "面料性能分类与线缝皱缩评级。"));

    // The etched separator: a white line under a grey one.
    const int y = twips(1920);
    // Order matters: a later sibling is stacked on top, so the one-pixel grey line covers row y
    // and leaves the white one visible at y + 1.
    line(this, QStringLiteral("Line1(0)"), Qt::white, y, 2);
    line(this, QStringLiteral("Line1(1)"), QColor(128, 128, 128), y, 1);

    m_lblDisclaimer = new QLabel(this);
    m_lblDisclaimer->setObjectName(QStringLiteral("lblDisclaimer"));
    m_lblDisclaimer->setGeometry(twipsRect(120, 2040, 3855, 1305));
    m_lblDisclaimer->setWordWrap(true);
    m_lblDisclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblDisclaimer->setText(
        QStringLiteral("本程序给出的面料类别、缝纫工艺参数与皱缩等级仅供工艺设计参考,"
                       "投产前请以实际试缝结果为准。数据请定期备份。"));

    m_cmdOK = new QPushButton(QStringLiteral("确定"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdOK->setGeometry(twipsRect(3960, 1320, 1500, 345));
    m_cmdOK->setDefault(true);
    connect(m_cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    m_cmdSysInfo = new QPushButton(QStringLiteral("系统信息(&S)..."), this);
    m_cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    m_cmdSysInfo->setGeometry(twipsRect(3960, 2040, 1485, 345));
    connect(m_cmdSysInfo, &QPushButton::clicked, this, &FrmAbout::showSysInfo);
}

QString FrmAbout::versionText() {
    return QStringLiteral("版本 %1.%2.%3")
        .arg(ORLEVAN_VERSION_MAJOR)
        .arg(ORLEVAN_VERSION_MINOR)
        .arg(ORLEVAN_VERSION_PATCH);
}

// Show events also come when a hidden or minimised window returns; m_loaded keeps load() to the
// first, so a window the user has moved stays there.
void FrmAbout::showEvent(QShowEvent* event) {
    if (!m_loaded) {
        m_loaded = true;
        load();
    }
    QDialog::showEvent(event);
}

void FrmAbout::load() {
    setWindowTitle(QStringLiteral("关于 ") + AppTitle);
    m_lblTitle->setText(AppTitle);
    m_lblVersion->setText(versionText());
    // Centred over the main window (the parent), or the screen without one.
    const QRect over =
        parentWidget() ? parentWidget()->window()->frameGeometry() : screen()->availableGeometry();
    // move() places the outer frame, so the frame's rectangle is centred and not the inner one.
    QRect r = frameGeometry();
    r.moveCenter(over.center());
    move(r.topLeft());
    KeepOnScreen(this); // a main window near the screen's edge would push it off
}

// A false result from StartSysInfo becomes a message; Guarded runs the whole step, message
// included.
void FrmAbout::showSysInfo() {
    Guarded([] {
        if (!StartSysInfo())
            Dialogs().message(QStringLiteral("此时系统信息不可用"), 0, AppTitle);
    });
}
