#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>
#include <memory>

class clsCurrentDb;

class QLabel;
class QLineEdit;
class QPushButton;
class UsrText;

// The start-up window: proposes the last user name, checks the name and password against
// tblUser of the database opened at start, and on success remembers the name, makes the
// workspace of that connection and the user (workspace.h; it lives as long as the
// application) and opens the main window on it. Ten failures in a row or 取消 end the
// program.
class FrmLogin : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrmLogin)

public:
    static constexpr int MaxFailures = 10;

    explicit FrmLogin(std::unique_ptr<clsCurrentDb> db, QWidget* parent = nullptr);
    ~FrmLogin() override;

    int loginFailures() const { return m_loginFailures; }

    // Where the window goes, in twips: centred horizontally, a quarter of the way down,
    // each rounded to the nearest twip with an exact half going to the even neighbour.
    static QPoint placement(const QSize& screenTwips, const QSize& windowTwips);

public slots:
    void login();  // 登陆
    void cancel(); // 取消

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void load();
    void activated();
    void attemptLogin();
    void failed();

    QLabel* m_imgKey;
    QLabel* m_lblUser0;
    QLabel* m_lblUser1;
    UsrText* m_txtUser;
    QLineEdit* m_txtPws;
    QPushButton* m_isBOK;
    QPushButton* m_isBCancel;

    std::unique_ptr<clsCurrentDb> m_db; // until the workspace takes it
    QString m_user;                     // who logged in
    QString m_level;                    // their stored level
    bool m_loggedIn = false;
    int m_loginFailures = 0;
    bool m_loaded = false;
    bool m_mainShown = false;
    bool m_retypePassword = false; // a failed login: the next activation focuses 密码
};
