#include "controls/usrbar.h"

#include "data/session.h"
#include "platform/dialogs.h"
#include "platform/errorguard.h"
#include "platform/twips.h"

#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>

namespace {
constexpr int ButtonWidth = 735;
constexpr int ButtonHeight = 300;
constexpr int CloseLeft = 4200;

// The window the toolbar sits on: inside the main window that is the MDI sub-window
// around the form, otherwise the form's own top-level window.
QWidget* hostWindow(QWidget* bar) {
    for (QWidget* w = bar->parentWidget(); w; w = w->parentWidget()) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget()))
            return sub;
        if (w->isWindow())
            return w;
    }
    return nullptr;
}
} // namespace

UsrBar::UsrBar(const Session& session, QWidget* parent) : QWidget(parent), m_session(session) {
    m_addNew = makeButton("IsBAddNew", QStringLiteral("新增"), 0);
    m_edit = makeButton("IsBEdit", QStringLiteral("编辑"), 840);
    m_delData = makeButton("IsBDelData", QStringLiteral("删除"), 1680);
    m_save = makeButton("IsBSave", QStringLiteral("保存"), 2520);
    m_cancel = makeButton("IsBCancel", QStringLiteral("取消"), 3360);
    m_close = makeButton("IsBClose", QStringLiteral("关闭"), CloseLeft);
    m_save->setEnabled(false);

    connect(m_addNew, &QPushButton::clicked, this, &UsrBar::addNewClicked);
    connect(m_edit, &QPushButton::clicked, this, &UsrBar::editClicked);
    connect(m_delData, &QPushButton::clicked, this, &UsrBar::delDataClicked);
    connect(m_save, &QPushButton::clicked, this, &UsrBar::saveClicked);
    connect(m_cancel, &QPushButton::clicked, this, &UsrBar::cancelClicked);
    connect(m_close, &QPushButton::clicked, this, &UsrBar::closeClicked);

    // The toolbar is exactly as large as its buttons, whatever its window asks for.
    setFixedSize(designedSize());
}

QPushButton* UsrBar::makeButton(const char* name, const QString& caption, int leftTwips) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setFlat(true);
    b->setGeometry(twipsRect(leftTwips, 0, ButtonWidth, ButtonHeight));
    return b;
}

QSize UsrBar::designedSize() const {
    // Width: left of 关闭 + its width; height: its height + 5 twips.
    return QSize(twips(CloseLeft + ButtonWidth), twips(ButtonHeight + 5));
}

void UsrBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size() != designedSize())
        resize(designedSize());
}

bool UsrBar::DelInfo(const QString& str1) {
    if (str1.isEmpty())
        return true;
    return ShowMsg(QStringLiteral("您确定要删除 ") + str1 + QStringLiteral(" 的信息?"), 36) != 7;
}

void UsrBar::SaveStatic(bool blnVar) {
    m_saveFlag = blnVar;
}

int UsrBar::CurrentSate() const {
    return m_state;
}

void UsrBar::AddNewEnable() {
    m_addLock = true;
}

void UsrBar::setIdleButtons() {
    m_addNew->setEnabled(true);
    m_edit->setEnabled(true);
    m_delData->setEnabled(true);
    m_cancel->setEnabled(true);
    m_save->setEnabled(false);
}

void UsrBar::setEditingButtons() {
    m_addNew->setEnabled(false);
    m_edit->setEnabled(false);
    m_delData->setEnabled(false);
    m_save->setEnabled(true);
}

// Each click raises its event first; a handler that failed (its error has been shown)
// ends the click there, so the toolbar never moves on as if the window's step had worked.

void UsrBar::addNewClicked() {
    const QPointer<UsrBar> alive(this); // the window may close from its handler
    if (!Guarded([this] { emit AddNew(); }) || !alive)
        return;
    if (m_addLock) {
        m_addNew->setEnabled(false);
        return;
    }
    m_state = Adding;
    setEditingButtons();
}

void UsrBar::editClicked() {
    const QPointer<UsrBar> alive(this); // the window may close from its handler
    if (!Guarded([this] { emit Edit(); }) || !alive)
        return;
    m_state = Editing;
    setEditingButtons();
}

void UsrBar::delDataClicked() {
    if (!m_session.may(Permission::DeleteRecords)) {
        ShowMsg(QStringLiteral("你没有权限删除"), 64);
        return;
    }
    const QPointer<UsrBar> alive(this);
    if (!Guarded([this] { emit DelData(); }) || !alive)
        return;
    m_save->setEnabled(false);
}

void UsrBar::saveClicked() {
    const QPointer<UsrBar> alive(this); // the window may close from its handler
    if (!Guarded([this] { emit Save(); }) || !alive)
        return;
    if (!m_saveFlag)
        return;
    setIdleButtons();
    m_state = Idle;
}

void UsrBar::cancelClicked() {
    const QPointer<UsrBar> alive(this);
    if (!Guarded([this] { emit Cancel(); }) || !alive)
        return;
    m_state = Idle;
    setIdleButtons();
}

void UsrBar::closeClicked() {
    const QPointer<UsrBar> alive(this);
    Guarded([this] { emit CloseForm(); });
    if (!alive)
        return;
    if (QWidget* w = hostWindow(this))
        w->close();
}
