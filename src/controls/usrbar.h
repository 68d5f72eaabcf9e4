#pragma once

#include <QString>
#include <QWidget>

class QPushButton;
class Session;

// The record toolbar of the catalogue windows: six flat buttons that keep the window's
// mode (idle, adding, editing), raise one event per button for the window to do the
// work, and refuse deletion to everybody but a super administrator. It touches no data.
class UsrBar : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UsrBar)

public:
    enum State { Idle = 0, Adding = 1, Editing = 2 };

    // session: whose permission 删除 asks.
    explicit UsrBar(const Session& session, QWidget* parent = nullptr);

    // Asks whether "str1" is to be deleted; true without asking for the empty text.
    bool DelInfo(const QString& str1);
    // The window's Save handler reports whether its save succeeded.
    void SaveStatic(bool blnVar);
    int CurrentSate() const;
    // From now on 新增 only raises AddNew and disables itself.
    void AddNewEnable();

    // The buttons the shared window support presses; tests find the others by name.
    QPushButton* IsBSave() const { return m_save; }
    QPushButton* IsBCancel() const { return m_cancel; }

signals:
    void AddNew();
    void Cancel();
    void DelData();
    void Edit();
    void Save();
    void CloseForm();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* makeButton(const char* name, const QString& caption, int leftTwips);
    void addNewClicked();
    void editClicked();
    void delDataClicked();
    void saveClicked();
    void cancelClicked();
    void closeClicked();
    void setIdleButtons();
    void setEditingButtons();
    QSize designedSize() const;

    QPushButton* m_addNew = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_delData = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_close = nullptr;
    int m_state = Idle;
    bool m_saveFlag = false;
    const Session& m_session;
    bool m_addLock = false;
};
