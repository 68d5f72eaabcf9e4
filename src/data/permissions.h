#pragma once

#include <QString>

// A user's level, as tblUser stores it ("1", "2", "3").
enum class UserLevel {
    Unknown = 0, // no login, or a stored level that is none of the three
    SuperAdministrator = 1,
    Administrator = 2,
    User = 3,
};

// The stored text read as a level: 1, 2 or 3 as a number (blanks around it allowed);
// any other text is Unknown.
UserLevel UserLevelOf(const QString& stored);

// What not every user may do.
enum class Permission {
    ManageUsers,      // 用户管理
    EnterFabrics,     // 面料信息录入
    EditLists,        // 原料信息管理, 组织信息管理
    DeleteRecords,    // the record bar's 删除
    ImportIntoTables, // 导入 in the table viewer
    RestoreValues,    // 恢复此值 in 历史记录
};

// The one answer to "may a user of this level do that". An Unknown level may do none of it.
bool LevelMay(UserLevel level, Permission permission);
