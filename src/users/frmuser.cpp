#include "users/frmuser.h"

#include "controls/formwidgets.h"
#include "controls/gridcopy.h"
#include "controls/inputguards.h"
#include "controls/usrtext.h"
#include "data/currentdb.h"
#include "data/lookup.h"
#include "data/password.h"
#include "data/recordset.h"
#include "data/recordsetmodel.h"
#include "data/transaction.h"
#include "data/users.h"
#include "data/workspace.h"
#include "forms/formhelpers.h"
#include "forms/mainwindowlink.h"
#include "platform/dberror.h"
#include "platform/dialogs.h"
#include "platform/errorguard.h"
#include "platform/twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>

namespace {

const QString kTable = QStringLiteral("tblUser");
const QString kUserName = QStringLiteral("UserName");
const QString kPassword = QStringLiteral("Password");
const QString kUserLevel = QStringLiteral("UserLevel");
const QString kUserId = QStringLiteral("UserID");

// A focus that leaves with the whole window (a message box, another window, a list that
// drops down) comes back to the same field: not a field left by the user.
bool leftTheField(const QEvent* event) {
    const auto reason = static_cast<const QFocusEvent*>(event)->reason();
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

bool isEnter(const QEvent* event) {
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Password cells are edited in a masked box that starts empty (the stored hash is never
// shown); leaving it empty changes nothing.
class PasswordDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            MaskWithStars(line);
        m_editor = editor;
        return editor;
    }

    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        if (editor == m_editor)
            m_editor = nullptr;
        QStyledItemDelegate::destroyEditor(editor, index);
    }

    // Hands an open editor's text to the model and closes the editor.
    void commitOpenEditor() {
        QWidget* editor = m_editor;
        if (!editor)
            return;
        m_editor = nullptr;
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    void setEditorData(QWidget* editor, const QModelIndex&) const override {
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->clear();
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line && !line->text().isEmpty())
            model->setData(index, line->text(), Qt::EditRole);
    }

private:
    mutable QPointer<QWidget> m_editor;
};

} // namespace

// The grid's view of tblUser: 用户名, 密码 and 用户级别 in the table's column order. The
// password shows as a fixed mask; only the password can be edited, and a typed password
// is stored as its hash at once.
class UserGridModel : public QSortFilterProxyModel {
public:
    explicit UserGridModel(QObject* parent) : QSortFilterProxyModel(parent) {}

    // The field shown in a column: the accepted fields keep the table's column order.
    QString fieldOf(int proxyColumn) const {
        const Recordset* rs = recordset();
        if (!rs || proxyColumn < 0)
            return {};
        int seen = 0;
        for (int c = 0; c < rs->fieldCount(); ++c) {
            if (!shown(rs->fieldName(c)))
                continue;
            if (seen == proxyColumn)
                return rs->fieldName(c);
            ++seen;
        }
        return {};
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (index.isValid() && fieldOf(index.column()) == kPassword) {
            if (role == Qt::DisplayRole)
                return FrmUser::PasswordMask;
            if (role == Qt::EditRole)
                return QString();
            return {};
        }
        return QSortFilterProxyModel::data(index, role);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
            const QString field = fieldOf(section);
            if (field == kUserName)
                return QStringLiteral("用户名");
            if (field == kPassword)
                return QStringLiteral("密码");
            if (field == kUserLevel)
                return QStringLiteral("用户级别");
        }
        return QSortFilterProxyModel::headerData(section, orientation, role);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QSortFilterProxyModel::flags(index);
        // Names and levels are changed only through the form: the grid refuses to edit them.
        if (fieldOf(index.column()) != kPassword)
            f &= ~Qt::ItemIsEditable;
        return f;
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
            return false;
        const QString typed = value.toString();
        if (typed.isEmpty())
            return false;
        Recordset* rs = recordset();
        if (!rs)
            return false;
        bool stored = false;
        Guarded([&] {
            const QString hash = HashPassword(typed);
            if (!QSortFilterProxyModel::setData(index, hash, role))
                return; // the grid has shown why (ShowRefusedEdits)
            // Written now, not when the row is left: closing the window must not lose it.
            try {
                rs->Update();
            } catch (...) {
                rs->CancelUpdate();
                throw;
            }
            stored = true;
        });
        return stored;
    }

protected:
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex&) const override {
        const Recordset* rs = recordset();
        return rs && shown(rs->fieldName(sourceColumn));
    }

private:
    static bool shown(const QString& field) {
        return field == kUserName || field == kPassword || field == kUserLevel;
    }

    Recordset* recordset() const {
        auto* source = qobject_cast<RecordsetModel*>(sourceModel());
        return source ? source->recordset() : nullptr;
    }
};

namespace {

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, int left, int top) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->move(twips(left), twips(top));
    l->adjustSize();
    return l;
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& text, int left) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(twipsRect(left, 2160, 735, 300));
    b->setAutoDefault(false);
    return b;
}

} // namespace

FrmUser::FrmUser(Workspace& workspace, QWidget* parent) : QWidget(parent), m_workspace(workspace) {
    setObjectName(QStringLiteral("frmUser"));
    setWindowTitle(QStringLiteral("系统用户设置"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("宋体"), 9));
    resize(twipsSize(9150, 6405));

    m_frame1 = new QFrame(this);
    m_frame1->setObjectName(QStringLiteral("Frame1"));
    m_frame1->setFrameShape(QFrame::NoFrame);
    m_frame1->setGeometry(twipsRect(0, 0, 9135, 6375));

    // The three required fields come first, in this order: the required-field check walks
    // the controls in creation order and reports the second password box first.
    m_txtPws1[1] = new QLineEdit(m_frame1);
    m_txtPws1[1]->setObjectName(QStringLiteral("txtPws1(1)"));
    m_txtPws1[1]->setGeometry(twipsRect(1440, 1240, 1695, 300));
    m_txtPws1[0] = new QLineEdit(m_frame1);
    m_txtPws1[0]->setObjectName(QStringLiteral("txtPws1(0)"));
    m_txtPws1[0]->setGeometry(twipsRect(1440, 800, 1695, 300));
    for (QLineEdit* box : m_txtPws1) {
        MaskWithStars(box);
        box->setProperty("Tag", QStringLiteral("1"));
        box->installEventFilter(this);
    }

    m_usrUserName = new UsrText(m_frame1);
    m_usrUserName->setObjectName(QStringLiteral("UsrUserName"));
    m_usrUserName->setGeometry(twipsRect(1440, 360, 1695, 300));
    m_usrUserName->setFontValue(QFont(QStringLiteral("宋体"), 9));
    m_usrUserName->setText(QString());
    m_usrUserName->setProperty("Tag", QStringLiteral("1"));
    m_usrUserName->inner()->installEventFilter(this);

    m_lbl[0] = makeLabel(m_frame1, QStringLiteral("lbl(0)"), QStringLiteral("用户名:"), 240, 420);
    m_lbl[1] = makeLabel(m_frame1, QStringLiteral("lbl(1)"), QStringLiteral("用户密码:"), 240, 860);
    m_lbl[2] =
        makeLabel(m_frame1, QStringLiteral("lbl(2)"), QStringLiteral("在输入一次:"), 240, 1300);
    m_lbl[3] =
        makeLabel(m_frame1, QStringLiteral("lbl(3)"), QStringLiteral("用户级别:"), 240, 1740);

    m_comUserLevel = new QComboBox(m_frame1);
    m_comUserLevel->setObjectName(QStringLiteral("ComUserLevel"));
    m_comUserLevel->setGeometry(twipsRect(1440, 1680, 1695, 300));
    m_comUserLevel->setEditable(true);
    m_comUserLevel->setInsertPolicy(QComboBox::NoInsert); // typed text never joins the list
    m_comUserLevel->addItems({QStringLiteral("普通用户"), QStringLiteral("超级管理员")});
    m_comUserLevel->setEditText(QStringLiteral("普通用户"));
    GuardNameList(m_comUserLevel);
    m_comUserLevel->installEventFilter(this);
    m_comUserLevel->lineEdit()->installEventFilter(this);

    m_lblLabel1 = new QLabel(m_frame1);
    m_lblLabel1->setObjectName(QStringLiteral("lblLabel1"));
    m_lblLabel1->setGeometry(twipsRect(3840, 600, 4815, 1575));
    m_lblLabel1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblLabel1->setText(
        QStringList({QStringLiteral("简单说明:"), QStringLiteral("  为保证数据的安全性"),
                     QStringLiteral("  超级管理员 : "
                                    "添加删除用户,修改删除库中数据,查看数据!  "),
                     QStringLiteral("  普通用户   : 查看数据!"), QString(),
                     QStringLiteral("(由于系统功能不是很多所以没加入更多的权限设定)")})
            .join(QLatin1Char('\n')));
    // The designed box is narrow for the desktop's Song face: it grows rather than cut lines.
    m_lblLabel1->resize(std::max(m_lblLabel1->width(), m_lblLabel1->sizeHint().width()),
                        std::max(m_lblLabel1->height(), m_lblLabel1->sizeHint().height()));

    m_isBAddUser = makeButton(m_frame1, QStringLiteral("IsBAddUser"), QStringLiteral("添加"), 240);
    m_isBDel = makeButton(m_frame1, QStringLiteral("IsBDel"), QStringLiteral("删除"), 1215);
    m_isBCancel = makeButton(m_frame1, QStringLiteral("IsBCancel"), QStringLiteral("取消"), 2190);
    connect(m_isBAddUser, &QPushButton::clicked, this, &FrmUser::addUser);
    connect(m_isBDel, &QPushButton::clicked, this, &FrmUser::deleteUser);
    connect(m_isBCancel, &QPushButton::clicked, this, &FrmUser::cancel);

    m_lbl[4] =
        makeLabel(m_frame1, QStringLiteral("lbl(4)"),
                  QStringLiteral("您可以直接修改表格中的密码来更改对应用户的密码!"), 240, 2520);

    // The grid with its caption bar on top, within the designed rectangle.
    const QRect gridRect = twipsRect(240, 2880, 8535, 3375);
    m_gridCaption = new QLabel(QStringLiteral("系统用户信息设置"), m_frame1);
    m_gridCaption->setObjectName(QStringLiteral("dgUserCaption"));
    m_gridCaption->setAlignment(Qt::AlignCenter);
    m_gridCaption->setFrameShape(QFrame::Box);
    m_gridCaption->setGeometry(gridRect.left(), gridRect.top(), gridRect.width(), twips(300));
    m_dgUser = new QTableView(m_frame1);
    m_dgUser->setObjectName(QStringLiteral("dgUser"));
    m_dgUser->setGeometry(gridRect.left(), gridRect.top() + twips(300), gridRect.width(),
                          gridRect.height() - twips(300));
    m_dgUser->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_dgUser->setSelectionMode(QAbstractItemView::SingleSelection);
    m_dgUser->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
    m_dgUser->setItemDelegate(new PasswordDelegate(m_dgUser));
    CopyCellsOnCopyKey(m_dgUser); // a password cell copies empty, as it edits
    // A letter typed on a name never makes another user current (删除 takes that row).
    DiscardTypedCharacters(m_dgUser);
    m_dgUser->verticalHeader()->setDefaultSectionSize(twips(255));
    m_dgUser->horizontalHeader()->setStretchLastSection(true);

    m_model = new RecordsetModel(nullptr, this);
    ShowRefusedEdits(m_model);
    m_gridModel = new UserGridModel(this);
    m_gridModel->setSourceModel(m_model);
    m_dgUser->setModel(m_gridModel);
    connect(m_dgUser->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { gridRowChosen(current.row()); });
    connect(m_model, &RecordsetModel::currentRowChanged, this,
            [this](int row) { showCurrentRow(row); });

    // Enter follows this order, as Tab does.
    QWidget::setTabOrder(m_usrUserName, m_txtPws1[0]);
    QWidget::setTabOrder(m_txtPws1[0], m_txtPws1[1]);
    QWidget::setTabOrder(m_txtPws1[1], m_comUserLevel);
    QWidget::setTabOrder(m_comUserLevel, m_isBAddUser);
    QWidget::setTabOrder(m_isBAddUser, m_isBDel);
    QWidget::setTabOrder(m_isBDel, m_isBCancel);
    QWidget::setTabOrder(m_isBCancel, m_dgUser);
}

FrmUser::~FrmUser() {
    // The grid lets go of the rows before they go.
    m_model->setRecordset(nullptr);
}

int FrmUser::LevelOfName(const QString& text) {
    if (text == QStringLiteral("超级管理员"))
        return 1;
    if (text == QStringLiteral("管理员"))
        return 2;
    if (text == QStringLiteral("普通用户"))
        return 3;
    return 0;
}

// --- load and close ------------------------------------------------------------------------

void FrmUser::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_loaded)
        return;
    m_loaded = true;
    m_isClosing = false;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    Guarded([this] { load(); });
}

// The border is fixed for the user; the program itself still places and sizes the window.
// In the main window's client area the sub-window carries the fixed size.
void FrmUser::placeWindow() {
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    QWidget* host = sub ? static_cast<QWidget*>(sub) : this;
    const auto unfix = [](QWidget* w) {
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    };
    if (sub) {
        unfix(this);
        unfix(sub);
    } else if (MainArea()) {
        unfix(this);
    }
    FitToMdi(this);
    if (host->minimumSize() != host->size() || host->maximumSize() != host->size())
        host->setFixedSize(host->size());
}

void FrmUser::load() {
    commitGridEdit();
    placeWindow();

    std::unique_ptr<Recordset> rs = m_workspace.db().OpenXMl(kTable);
    m_model->setRecordset(rs.get());
    m_rs = std::move(rs); // the previous rows go only after the grid has let go of them
    showCurrentRow(m_model->currentRow());
}

void FrmUser::closeEvent(QCloseEvent* event) {
    // Nothing the closing does (the focus leaving a field) may run the checks.
    m_isClosing = true;
    commitGridEdit();
    m_model->setRecordset(nullptr);
    m_rs.reset();
    m_loaded = false; // shown again, it loads anew
    QWidget::closeEvent(event);
}

void FrmUser::cancel() {
    m_isClosing = true;
    // The window object goes with it, so that the menu opens a fresh window next time.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->close();
    } else {
        close();
        deleteLater();
    }
}

// --- grid ----------------------------------------------------------------------------------

// An open cell editor hands its text over before the rows are replaced or released.
void FrmUser::commitGridEdit() {
    if (auto* delegate = dynamic_cast<PasswordDelegate*>(m_dgUser->itemDelegate()))
        delegate->commitOpenEditor();
}

void FrmUser::gridRowChosen(int row) {
    if (!m_rs || row < 0)
        return;
    const QModelIndex source = m_gridModel->mapToSource(m_gridModel->index(row, 0));
    if (!source.isValid() || source.row() == m_rs->visibleRow())
        return;
    const bool moved = Guarded([&] { m_rs->moveToRow(source.row()); });
    if (!moved)
        showCurrentRow(m_model->currentRow());
}

void FrmUser::showCurrentRow(int row) {
    QItemSelectionModel* selection = m_dgUser->selectionModel();
    if (row < 0 || row >= m_model->rowCount()) {
        selection->clearSelection();
        return;
    }
    // The grid filters columns only: its rows are the recordset's rows.
    const int column = std::max(0, m_dgUser->currentIndex().column());
    const QModelIndex target = m_gridModel->index(row, column);
    if (m_dgUser->currentIndex() != target)
        selection->setCurrentIndex(target,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// --- checks --------------------------------------------------------------------------------

// A name of blanks only is an empty name; one with a line break or another control
// character is refused (it would write lines of its own into the settings file).
bool FrmUser::userNameAcceptable() {
    const auto fault = UserNameFaultOf(m_usrUserName->Text());
    if (!fault)
        return true;
    ShowMsg(*fault == UserNameFault::Empty ? QStringLiteral("必填项,不允许为空!")
                                           : UserNameControlMessage,
            64);
    m_usrUserName->inner()->setFocus(Qt::OtherFocusReason);
    return false;
}

void FrmUser::checkLevel() {
    if (m_isClosing)
        return;
    m_newUserLevel = 0;
    m_newUserLevel = LevelOfName(m_comUserLevel->currentText());
    if (m_newUserLevel == 0) {
        ShowMsg(QStringLiteral("请选择合法的职位!"), 64);
        m_comUserLevel->setFocus(Qt::OtherFocusReason);
    }
}

void FrmUser::checkUserName() {
    if (m_isClosing)
        return;
    m_userNameOk = true;
    if (!LookupText(m_workspace.db(), kTable, kUserName, kUserName, m_usrUserName->Text())
             .isEmpty()) {
        ShowMsg(QStringLiteral("库里已经有改用名,请输入新的用户名称!"), 64);
        m_usrUserName->inner()->setFocus(Qt::OtherFocusReason);
        m_userNameOk = false;
    }
}

// The checks run when a field is left and again from 添加. While one shows its message and
// puts the focus back, the field that the focus leaves runs no check of its own: two fields
// that are both wrong would otherwise hand the focus back and forth without end.
void FrmUser::levelBoxLeft() {
    if (m_checking)
        return;
    m_checking = true;
    Guarded([this] { checkLevel(); });
    m_checking = false;
}

void FrmUser::userNameLeft() {
    if (m_checking)
        return;
    m_checking = true;
    Guarded([this] { checkUserName(); });
    m_checking = false;
}

bool FrmUser::eventFilter(QObject* watched, QEvent* event) {
    const bool levelBox = watched == m_comUserLevel || watched == m_comUserLevel->lineEdit();
    const bool passwordBox = watched == m_txtPws1[0] || watched == m_txtPws1[1];
    switch (event->type()) {
    case QEvent::FocusOut:
        if (!leftTheField(event))
            break;
        // A field left for 取消 is not checked: the window can be cancelled whatever the
        // fields hold (the button takes the focus as it is pressed, before its click).
        if (QApplication::focusWidget() == m_isBCancel)
            break;
        if (watched == m_usrUserName->inner()) {
            userNameLeft();
        } else if (levelBox && m_levelBoxFocused) {
            // The combo box and its line edit both hear of it: one check.
            m_levelBoxFocused = false;
            levelBoxLeft();
        }
        break;
    case QEvent::FocusIn:
        if (passwordBox)
            static_cast<QLineEdit*>(watched)->selectAll();
        else if (levelBox)
            m_levelBoxFocused = true;
        break;
    case QEvent::KeyPress:
        if ((levelBox || passwordBox) && isEnter(event)) {
            focusNextChild(); // as Tab would
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// --- commands ------------------------------------------------------------------------------

void FrmUser::addUser() {
    bool attempted = false; // a row was started: the grid is reloaded whatever happens
    bool stored = false;
    Guarded([&] {
        if (m_txtPws1[0]->text() != m_txtPws1[1]->text()) {
            ShowMsg(QStringLiteral("输入的密码二次不一致,请确认!"), 64);
            m_txtPws1[0]->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (!CheckRequired(this) || !userNameAcceptable())
            return;

        m_checking = true;
        checkLevel();
        if (m_newUserLevel != 0)
            checkUserName();
        m_checking = false;
        if (m_newUserLevel == 0 || !m_userNameOk)
            return;
        if (!m_rs)
            throw DbError(QStringLiteral("用户表没有打开"));

        commitGridEdit();
        attempted = true;
        // The row and its batch are written whole or not at all.
        Transaction tx(m_workspace.db().database());
        m_rs->AddNew();
        try {
            m_rs->setValue(kUserName, m_usrUserName->Text());
            m_rs->setValue(kPassword, HashPassword(m_txtPws1[0]->text()));
            m_rs->setValue(kUserId, m_newUserLevel);
            m_rs->setValue(kUserLevel, m_newUserLevel);
            m_rs->Update();
            m_rs->UpdateBatch();
        } catch (...) {
            if (m_rs->editMode() == Recordset::EditMode::Adding)
                m_rs->CancelUpdate();
            throw;
        }
        tx.commit();
        stored = true;
    });
    m_checking = false;
    if (stored) {
        // Emptied once the user is stored: a failed add keeps what was typed.
        m_usrUserName->setText(QString());
        m_txtPws1[0]->clear();
        m_txtPws1[1]->clear();
    }
    if (attempted)
        Guarded([this] { load(); });
}

void FrmUser::deleteUser() {
    if (!m_rs)
        return;
    const QModelIndex current = m_dgUser->currentIndex();
    if (!current.isValid())
        return; // no user chosen
    const QString name = m_gridModel->index(current.row(), 0).data(Qt::DisplayRole).toString();
    bool last = false;
    if (!Guarded([&] { last = RemovesLastSuperAdministrator(m_workspace.db().database(), name); }))
        return;
    if (last) {
        ShowMsg(LastSuperAdministratorMessage, 64);
        return;
    }
    const QPointer<QWidget> window(this);
    const int answer =
        ShowMsg(QStringLiteral("您确认要删除 用户:") + name + QStringLiteral("的相关信息?"), 33);
    // The window may have been closed while the question was open: nothing is deleted then.
    if (!StillOpen(window) || answer == 2)
        return;
    const bool deleted = Guarded([&] {
        commitGridEdit();
        // Every row of the name goes, or none does.
        Transaction tx(m_workspace.db().database());
        DeleteMatching(*m_rs, kUserName, name);
        tx.commit();
    });
    Q_UNUSED(deleted);
    // Reloaded either way: after a failure the grid shows again what is stored.
    Guarded([this] { load(); });
}
