#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// Asks for the password of the super administrator "admin" of a new database, twice.
// 确定 is refused, with a message, while the first answer is empty or the two differ;
// the answers are never shown.
class FrmNewAdmin : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrmNewAdmin)

public:
    explicit FrmNewAdmin(QWidget* parent = nullptr);

    // The password agreed on; empty until 确定 was accepted.
    QString password() const { return m_password; }

private:
    void confirm();

    QLineEdit* m_first;
    QLineEdit* m_second;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QString m_password;
};
