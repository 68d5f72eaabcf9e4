#pragma once

#include <QString>
#include <functional>

class QMdiArea;

// What a window may ask of the main window without knowing it. The main window registers
// itself here while it lives; the windows below it ask through these functions only.
struct MainWindowLink {
    QMdiArea* area = nullptr;
    std::function<void(const QString& command)> runMenuCommand;
};

// Set by the main window when it is built; an empty link when it goes.
void SetMainWindowLink(MainWindowLink link);
// The main window's client area, or nullptr when there is no main window.
QMdiArea* MainArea();
// Runs a menu command of the main window by its name, as its click does. False, with
// nothing run, when there is no main window.
bool RunMainCommand(const QString& command);
