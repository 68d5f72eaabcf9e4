#pragma once

#include <QDialog>
#include <QString>
#include <memory>

class clsCurrentDb;

class QLabel;
class QPushButton;

// The first-start offer, shown before the login when no database is found without
// asking: open an existing database file, create a new one in the data folder (empty, or
// with the demonstration data; either way with a super administrator whose password is
// asked twice), or type its location as before. The database chosen or created is opened
// and handed on (takeDatabase).
class FrmFirstStart : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrmFirstStart)

public:
    explicit FrmFirstStart(QWidget* parent = nullptr);
    // problem: what became of the database that was looked for (a file that cannot be
    // used, a remembered one that is gone), said before the choices.
    explicit FrmFirstStart(const QString& problem, QWidget* parent = nullptr);
    ~FrmFirstStart() override;

    // After exec(): true when the user chose to type the location (the question follows).
    bool wantsToType() const { return m_wantsToType; }
    // After exec(): the database opened or created, or nullptr.
    std::unique_ptr<clsCurrentDb> takeDatabase();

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
    std::unique_ptr<clsCurrentDb> m_chosen;
};

// Start-up, before the login: the one place where the user is asked about the database.
// When FindDbPath() finds a file that can be used (one this program can open, with its
// user table), it is opened and nothing is shown; a server found is tried at once, its
// password asked while it wants one and the location question following a refusal
// (GetDbPath, forms/dblocation.h). Otherwise the offer, naming the file and why it cannot
// be used, or the remembered database that is gone; the file itself is never changed.
// Returns the opened connection; nullptr when the user cancels (at the offer or at the
// location question), after ending the program through the dialog service, as the empty
// answer to the question does.
std::unique_ptr<clsCurrentDb> OpenDatabaseAtStart();
