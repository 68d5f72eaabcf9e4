/*
 * Stores the run's user and current fabric, and signals only when the fabric's name or class
 * differs.
 */
#include "data/session.h"

Session::Session(const QString& userName, UserLevel level) {
    logIn(userName, level);
}

void Session::logIn(const QString& userName, UserLevel level) {
    m_loggedIn = true;
    m_userName = userName;
    m_level = level;
}

void Session::setCurrentFabricName(const QString& name) {
    if (name == m_fabricName)
        return;
    // Stored before the signal, so directly connected slots already read the new name.
    m_fabricName = name;
    emit currentFabricChanged();
}

void Session::setCurrentFabricClass(const QString& fabricClass) {
    if (fabricClass == m_fabricClass)
        return;
    m_fabricClass = fabricClass;
    emit currentFabricChanged();
}

void Session::forgetCurrentFabricName() {
    // The fabric class stays set; an already empty name emits nothing.
    setCurrentFabricName(QString());
}
