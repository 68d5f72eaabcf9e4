#include "app/frmlogin.h"

#include "app/mdifrm.h"
#include "controls/formwidgets.h"
#include "controls/usrtext.h"
#include "data/currentdb.h"
#include "data/history.h"
#include "data/ini.h"
#include "data/login.h"
#include "data/workspace.h"
#include "forms/formhelpers.h"
#include "forms/windowsupport.h"
#include "platform/dberror.h"
#include "platform/dialogs.h"
#include "platform/errorguard.h"
#include "platform/twips.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <utility>

namespace {
// num / den rounded to the nearest integer, an exact half to the even neighbour (den > 0).
int divideHalfEven(int num, int den) {
    int q = num / den;
    int r = num % den;
    if (r < 0) {
        r += den;
        --q;
    }
    if (2 * r > den || (2 * r == den && (q % 2) != 0))
        ++q;
    return q;
}

QLabel* label(QWidget* parent, const QString& name, const QString& text, int left, int top) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->adjustSize();
    l->move(twips(left), twips(top));
    return l;
}
} // namespace

FrmLogin::FrmLogin(std::unique_ptr<clsCurrentDb> db, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      m_db(std::move(db)) {
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("用户登陆"));
    setFixedSize(twipsSize(4125, 1275));

    m_imgKey = new QLabel(this);
    m_imgKey->setObjectName(QStringLiteral("imgKey"));
    m_imgKey->setGeometry(twipsRect(120, 120, 600, 705));
    m_imgKey->setPixmap(ShippedPng(QStringLiteral(":/images/key.png")));
    m_imgKey->setScaledContents(true);

    m_lblUser0 = label(this, QStringLiteral("lblUser(0)"), QStringLiteral("用户名:"), 960, 180);
    m_lblUser1 = label(this, QStringLiteral("lblUser(1)"), QStringLiteral("密码:"), 960, 540);

    m_txtUser = new UsrText(this);
    m_txtUser->setObjectName(QStringLiteral("TxtUser"));
    m_txtUser->setGeometry(twipsRect(1680, 120, 2295, 300));
    m_txtUser->setFontValue(QFont(QStringLiteral("宋体"), 9));

    m_txtPws = new QLineEdit(this);
    m_txtPws->setObjectName(QStringLiteral("txtPws"));
    m_txtPws->setGeometry(twipsRect(1680, 480, 2295, 300));
    MaskWithStars(m_txtPws);
    m_txtPws->installEventFilter(this);
    // Enter in the password field logs in, as a click of 登陆 does.
    connect(m_txtPws, &QLineEdit::returnPressed, this, &FrmLogin::login);

    m_isBOK = new QPushButton(QStringLiteral("登陆"), this);
    m_isBOK->setObjectName(QStringLiteral("IsBOK"));
    m_isBOK->setGeometry(twipsRect(1680, 840, 855, 375));
    connect(m_isBOK, &QPushButton::clicked, this, &FrmLogin::login);

    m_isBCancel = new QPushButton(QStringLiteral("取消"), this);
    m_isBCancel->setObjectName(QStringLiteral("IsBCancel"));
    m_isBCancel->setGeometry(twipsRect(3000, 840, 975, 375));
    connect(m_isBCancel, &QPushButton::clicked, this, &FrmLogin::cancel);

    // Creation: the remembered user name, or "admin" when none is remembered.
    m_txtUser->setText(ReadIni(QStringLiteral("UserName"), QStringLiteral("admin")));
}

FrmLogin::~FrmLogin() = default;

QPoint FrmLogin::placement(const QSize& screenTwips, const QSize& windowTwips) {
    return QPoint(divideHalfEven(screenTwips.width() - windowTwips.width(), 2),
                  divideHalfEven(screenTwips.height() - windowTwips.height(), 4));
}

void FrmLogin::showEvent(QShowEvent* event) {
    if (!m_loaded) {
        m_loaded = true;
        load();
    }
    QWidget::showEvent(event);
}

void FrmLogin::load() {
    // Top-most comes with the window flags. The placement uses the outer size; before the
    // window is first mapped the frame is not known yet and the inner size stands in.
    const QScreen* s = screen();
    if (!s)
        return;
    const QRect area = s->geometry();
    const QSize outer = frameGeometry().size();
    const QPoint at = placement(QSize(toTwips(area.width()), toTwips(area.height())),
                                QSize(toTwips(outer.width()), toTwips(outer.height())));
    move(area.topLeft() + QPoint(twips(at.x()), twips(at.y())));
    // Beside a panel, or at a large scale, the window stays where it can be seen whole.
    KeepOnScreen(this);
}

bool FrmLogin::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate)
        activated();
    return handled;
}

void FrmLogin::activated() {
    // Back from the message of a failed login: the password is typed again.
    if (std::exchange(m_retypePassword, false) || !m_txtUser->Text().isEmpty())
        m_txtPws->setFocus(Qt::OtherFocusReason);
    else
        m_txtUser->inner()->setFocus(Qt::OtherFocusReason);
}

bool FrmLogin::eventFilter(QObject* watched, QEvent* event) {
    // Typing into the password field replaces what it holds.
    if (watched == m_txtPws && event->type() == QEvent::FocusIn)
        m_txtPws->selectAll();
    return QWidget::eventFilter(watched, event);
}

void FrmLogin::keyPressEvent(QKeyEvent* event) {
    // Escape is 取消, as in every dialog: whichever box has the focus lets it through.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FrmLogin::login() {
    // A database that cannot be opened reports its own message here; the window stays
    // usable and the attempt does not count.
    Guarded([this] { attemptLogin(); });
}

void FrmLogin::attemptLogin() {
    const QString user = m_txtUser->Text();
    if (!m_db || m_loggedIn)
        return;
    const std::optional<QString> level = CheckLogin(*m_db, user, m_txtPws->text());
    if (!level) {
        failed();
        return;
    }
    m_loggedIn = true;
    m_user = user;
    m_level = *level;
    SetChangeUser(user);
    close();
}

void FrmLogin::failed() {
    ++m_loginFailures;
    if (m_loginFailures >= MaxFailures) {
        ShowMsg(QStringLiteral("连续10没输入正确的用户名或密码,请重新开启程序运行,"
                               "若在次无法成功登入,请与管理员联系!"),
                64);
        Dialogs().endProgram(0);
        return;
    }
    ShowMsg(QStringLiteral("您输入的用户或密码不正确,请重新输入!") + QStringLiteral("\r\n") +
                QStringLiteral("还有") + QString::number(MaxFailures - m_loginFailures) +
                QStringLiteral("机会!"),
            64);
    m_retypePassword = !isActiveWindow(); // the activation that follows keeps to 密码
    m_txtPws->setFocus(Qt::OtherFocusReason);
    m_txtPws->selectAll();
}

void FrmLogin::cancel() {
    close();
    Dialogs().endProgram(0);
}

void FrmLogin::closeEvent(QCloseEvent* event) {
    if (m_loggedIn && !m_mainShown) {
        m_mainShown = true;
        WriteIni(QStringLiteral("UserName"), m_txtUser->Text());
        auto* workspace = new Workspace(std::move(m_db), m_user, UserLevelOf(m_level),
                                        QCoreApplication::instance());
        auto* main = new MdiFrm(*workspace);
        main->setAttribute(Qt::WA_DeleteOnClose);
        main->show();
    }
    event->accept();
}
