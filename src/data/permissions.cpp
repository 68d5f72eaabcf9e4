/*
 * Turns a stored level into a UserLevel and decides which levels hold which permission.
 */
#include "data/permissions.h"

UserLevel UserLevelOf(const QString& stored) {
    bool ok = false;
    const int n = stored.trimmed().toInt(&ok);
    // " 2 " gives Administrator; "0", "4" and an empty text give Unknown.
    if (!ok || n < 1 || n > 3)
        return UserLevel::Unknown;
    return UserLevel(n);
}

bool LevelMay(UserLevel level, Permission permission) {
    switch (permission) {
    case Permission::ManageUsers:
    case Permission::DeleteRecords:
    case Permission::ImportIntoTables:
        return level == UserLevel::SuperAdministrator;
    case Permission::EnterFabrics:
    case Permission::EditLists:
    case Permission::RestoreValues:
        return level == UserLevel::SuperAdministrator || level == UserLevel::Administrator;
    }
    // Reached only by a value outside the enumeration, which is refused.
    return false;
}
