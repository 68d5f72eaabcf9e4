/*
 * Keeps one process-wide link to the main window, created on first use. The area is held by a
 * QPointer, so MainArea() and RunMainCommand() notice its destruction by themselves.
 */
#include "forms/mainwindowlink.h"

#include <QMdiArea>
#include <QPointer>

namespace {
struct Link {
    QPointer<QMdiArea> area;
    std::function<void(const QString&)> runMenuCommand;
};

Link& link() {
    static Link l;
    return l;
}
} // namespace

void SetMainWindowLink(MainWindowLink value) {
    link() = Link{value.area, std::move(value.runMenuCommand)};
}

QMdiArea* MainArea() {
    return link().area.data();
}

bool RunMainCommand(const QString& command) {
    if (!link().area || !link().runMenuCommand)
        return false;
    link().runMenuCommand(command);
    return true;
}
