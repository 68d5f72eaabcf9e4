#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <memory>

class Workspace;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class Recordset;
class RecordsetModel;
class UsrText;
class UserGridModel;

// The user administration window: a grid over tblUser, a small form that adds a user, a
// button that deletes every user of the grid's current name, and password changes typed
// into the grid. Passwords are stored as hashes; the grid shows a fixed mask for them.
// It loads when first shown, and again after every add and delete.
class FrmUser : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrmUser)

public:
    // What the grid's 密码 column shows for every user.
    inline static const QString PasswordMask = QStringLiteral("******");

    explicit FrmUser(Workspace& workspace, QWidget* parent = nullptr);
    ~FrmUser() override;

    // The level a level name stands for ("超级管理员" 1, "管理员" 2, "普通用户" 3), 0 for any
    // other text; the comparison is exact.
    static int LevelOfName(const QString& text);

    // --- its state (its widgets are found by their object names)
    Recordset* recordset() const { return m_rs.get(); }

    int NewUserLevel() const { return m_newUserLevel; }
    bool UserNameOk() const { return m_userNameOk; }
    bool IsClosing() const { return m_isClosing; }

public slots:
    void addUser();    // 添加
    void deleteUser(); // 删除
    void cancel();     // 取消

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();
    bool userNameAcceptable();
    void checkLevel();
    void checkUserName();
    void levelBoxLeft();
    void userNameLeft();
    void commitGridEdit();
    void gridRowChosen(int row);
    void showCurrentRow(int row);
    void placeWindow();

    Workspace& m_workspace;
    QFrame* m_frame1 = nullptr;
    std::array<QLabel*, 5> m_lbl{};
    UsrText* m_usrUserName = nullptr;
    std::array<QLineEdit*, 2> m_txtPws1{};
    QComboBox* m_comUserLevel = nullptr;
    QLabel* m_lblLabel1 = nullptr;
    QPushButton* m_isBAddUser = nullptr;
    QPushButton* m_isBDel = nullptr;
    QPushButton* m_isBCancel = nullptr;
    QLabel* m_gridCaption = nullptr;
    QTableView* m_dgUser = nullptr;

    std::unique_ptr<Recordset> m_rs;
    RecordsetModel* m_model = nullptr;
    UserGridModel* m_gridModel = nullptr;

    int m_newUserLevel = 0;
    bool m_userNameOk = true;
    bool m_isClosing = false;
    bool m_loaded = false;
    bool m_checking = false; // a check is showing its message or moving the focus
    bool m_levelBoxFocused = false;
};
