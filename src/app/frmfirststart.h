#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// The first-start offer, shown before the login when no database is found without
// asking: open an existing database file, create a new one in the data folder (empty, or
// with the demonstration data; either way with a super administrator whose password is
// asked twice), or type its location as before. The database chosen or created becomes
// the current database.
class FrmFirstStart : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrmFirstStart)

public:
    explicit FrmFirstStart(QWidget* parent = nullptr);
    // problem: what became of the database that was looked for (a file that cannot be
    // used, a remembered one that is gone), said before the choices.
    explicit FrmFirstStart(const QString& problem, QWidget* parent = nullptr);

    // After exec(): true when the user chose to type the location (the question follows).
    bool wantsToType() const { return m_wantsToType; }

private:
    void openExisting();
    void createNew(bool demo);
    void typeLocation();

    QLabel* m_lblIntro;
    QPushButton* m_cmdOpen;
    QPushButton* m_cmdEmpty;
    QPushButton* m_cmdDemo;
    QPushButton* m_cmdType;
    QPushButton* m_cmdCancel;
    bool m_wantsToType = false;
};

// Start-up, before the login. When FindDbPath() finds a database that can be used (a
// file this program can open, with its user table; a server is not tried here), nothing
// is shown. Otherwise the offer, naming the file and why it cannot be used, or the
// remembered database that is gone; the file itself is never changed. The offer: returns true once
// a database is the current one; false when the user cancels (at the offer or at the location
// question), after ending the program through the dialog service, as the empty answer to the
// question does.
bool ChooseDatabaseAtFirstStart();
