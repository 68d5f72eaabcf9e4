#pragma once

#include "data/permissions.h"

#include <QObject>
#include <QString>

// Who works in this run and the fabric the engineering windows work on. The login fills
// in the user; the current fabric is empty at start and kept for the whole run: the
// performance and particulars windows set it, the windows opened after them read it.
class Session : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Session)

public:
    Session() = default; // nobody logged in: a level that may do nothing restricted
    Session(const QString& userName, UserLevel level);

    // The login's outcome: the name as typed and the stored level read as a level.
    void logIn(const QString& userName, UserLevel level);
    bool loggedIn() const { return m_loggedIn; }
    QString userName() const { return m_userName; }
    UserLevel level() const { return m_level; }
    // Whether the logged-in user may do that (permissions.h answers for every window).
    bool may(Permission permission) const { return LevelMay(m_level, permission); }

    // The fabric handed from one engineering window to the next.
    QString currentFabricName() const { return m_fabricName; }
    QString currentFabricClass() const { return m_fabricClass; }
    void setCurrentFabricName(const QString& name);
    void setCurrentFabricClass(const QString& fabricClass);
    void forgetCurrentFabricName();

signals:
    // The current fabric's name or class is another now.
    void currentFabricChanged();

private:
    bool m_loggedIn = false;
    QString m_userName;
    UserLevel m_level = UserLevel::Unknown;
    QString m_fabricName;
    QString m_fabricClass;
};
