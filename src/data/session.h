#pragma once

#include <QString>

// Program-wide values. Login values are set by a successful login; the cross-window
// values link the engineering windows (empty at start, kept for the whole run).
struct Session {
    bool LoginOk = false;
    QString CurrentUserLevel;   // "1" super administrator, "2" administrator, "3" ordinary user
    QString CurrentFabricName;  // written by the performance and particulars windows
    QString CurrentFabricClass; // written by the performance window
    QString UserName;           // the name the user logged in with, as typed

    int userLevel() const { return CurrentUserLevel.trimmed().toInt(); }
};

Session& session();
// Tests start each case from a fresh session.
void ResetSession();
