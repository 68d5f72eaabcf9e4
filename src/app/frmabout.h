#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The about window: the program's title and version, and a button that starts the
// desktop's system information program.
class FrmAbout : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrmAbout)

public:
    explicit FrmAbout(QWidget* parent = nullptr);

    // "版本 major.minor.revision"
    static QString versionText();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void showSysInfo();

    QLabel* m_lblVersion;
    QLabel* m_lblTitle;
    QLabel* m_lblDescription;
    QLabel* m_lblDisclaimer;
    QPushButton* m_cmdOK;
    QPushButton* m_cmdSysInfo;
    bool m_loaded = false;
};
