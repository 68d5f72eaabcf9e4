/*
 * Takes a password twice and hands it over when both answers agree. The constructor routes 确定 to
 * confirm(), which either keeps the answer and accepts the dialog, or reports the problem, empties
 * both boxes and leaves the dialog open. The caller reads password() after acceptance.
 */
#include "app/frmnewadmin.h"

#include "controls/formwidgets.h"
#include "platform/dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QLineEdit* passwordBox(QWidget* parent, const QString& name) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    MaskWithStars(box); // one "*" a character, as in the login window
    box->setMinimumWidth(220);
    return box;
}
} // namespace

FrmNewAdmin::FrmNewAdmin(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmNewAdmin"));
    setWindowTitle(QStringLiteral("设置超级管理员密码"));

    auto* intro =
        new QLabel(QStringLiteral("新数据库的超级管理员为用户 admin。\n请为其设置登陆密码:"), this);
    m_first = passwordBox(this, QStringLiteral("txtPassword"));
    m_second = passwordBox(this, QStringLiteral("txtPasswordAgain"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("密码:"), m_first);
    form->addRow(QStringLiteral("再次输入密码:"), m_second);

    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_ok->setObjectName(QStringLiteral("cmdOK"));
    // Enter in either box presses this button and so runs confirm().
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    // Without auto-default, Enter goes to 确定 even while 取消 has the focus.
    m_cancel->setAutoDefault(false);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_ok, QDialogButtonBox::AcceptRole);
    buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
    connect(m_ok, &QPushButton::clicked, this, &FrmNewAdmin::confirm);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The button box would accept on its own; 确定 decides instead.
    disconnect(buttons, &QDialogButtonBox::accepted, nullptr, nullptr);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setFixedSize(sizeHint());
    m_first->setFocus(Qt::OtherFocusReason);
}

void FrmNewAdmin::confirm() {
    // Emptiness is tested first because two empty answers would count as equal. The comparison is
    // exact and nothing is trimmed: "abc" and "abc " differ.
    const QString first = m_first->text();
    QString problem;
    if (first.isEmpty())
        problem = QStringLiteral("密码不能为空,请输入密码!");
    else if (first != m_second->text())
        problem = QStringLiteral("两次输入的密码不一致,请重新输入!");
    if (!problem.isEmpty()) {
        // The guarded pointer turns null if the dialog is destroyed during the message, so the
        // boxes are not touched afterwards.
        const QPointer<FrmNewAdmin> self(this);
        ShowMsg(problem, 64);
        if (!self)
            return; // closed while the message was open
        m_first->clear();
        m_second->clear();
        m_first->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Stored before accept(), so that whoever reacts to the acceptance already finds the password.
    m_password = first;
    accept();
}
