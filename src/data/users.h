#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>

// Rules for the rows of tblUser that hold however the users are changed: in the user
// window or with orlevan-admin.

// Why name cannot be a user name, or nullopt when it can: a name of blanks only is an
// empty name; a line break or other control character would let a name write lines of
// its own wherever it is stored (the settings file remembers the last one).
enum class UserNameFault { Empty, ControlCharacter };
std::optional<UserNameFault> UserNameFaultOf(const QString& name);
inline const QString UserNameControlMessage =
    QStringLiteral("用户名中不能有换行符或其他控制字符,请输入新的用户名称!");

// Whether deleting every row named exactly userName would leave no super administrator
// (level 1) while one is deleted: nobody could manage the users any more.
bool RemovesLastSuperAdministrator(QSqlDatabase db, const QString& userName);
inline const QString LastSuperAdministratorMessage =
    QStringLiteral("不能删除最后一个超级管理员,否则将无人能够管理系统用户!");

// Adds the user, or, where rows of that name (compared without surrounding blanks, as the
// login looks names up) exist, sets their level and password. The password is stored
// hashed; one transaction. Returns true when a user was added.
bool SetUser(QSqlDatabase db, const QString& userName, const QString& password, int level);
