#pragma once

#include "data/permissions.h"

#include <QString>

// Program-wide values. Login values are set by a successful login; the cross-window
// values link the engineering windows (empty at start, kept for the whole run): the
// windows hand them on through the calls below.
struct Session {
    bool LoginOk = false;
    QString CurrentUserLevel;   // as stored: "1" super administrator, "2" administrator, "3" user
    QString CurrentFabricName;  // written by the performance and particulars windows
    QString CurrentFabricClass; // written by the performance window
    QString UserName;           // the name the user logged in with, as typed

    UserLevel level() const { return UserLevelOf(CurrentUserLevel); }
    // Whether the logged-in user may do that (permissions.h answers for every window).
    bool may(Permission permission) const { return LevelMay(level(), permission); }

    // The fabric the engineering windows work on, handed from one to the next.
    void setCurrentFabricName(const QString& name) { CurrentFabricName = name; }
    void setCurrentFabricClass(const QString& fabricClass) { CurrentFabricClass = fabricClass; }
    void forgetCurrentFabricName() { CurrentFabricName.clear(); }
};

Session& session();
// Tests start each case from a fresh session.
void ResetSession();
