/*
 * Holds the one installed dialog service and hands it to callers, ShowMsg among them. SetDialogs
 * has to run before Dialogs(), which otherwise ends the program. WindowDeletionHold filters the
 * application's events to put off widget deletions.
 */
#include "platform/dialogs.h"

#include <QCoreApplication>
#include <QEvent>

namespace {
std::unique_ptr<DialogService>& service() {
    static std::unique_ptr<DialogService> s;
    return s;
}
} // namespace

WindowDeletionHold::WindowDeletionHold() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

WindowDeletionHold::~WindowDeletionHold() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    for (const QPointer<QObject>& held : m_held)
        if (held)
            held->deleteLater();
}

bool WindowDeletionHold::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::DeferredDelete && watched->isWidgetType()) {
        // Returning true keeps the event from the widget, which would delete itself on it; the
        // destructor asks for the deletion again.
        m_held.emplace_back(watched);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

DialogService& Dialogs() {
    if (!service())
        qFatal("The dialog service was asked for before one was installed (SetDialogs)");
    return *service();
}

bool HasDialogs() {
    return service() != nullptr;
}

void SetDialogs(std::unique_ptr<DialogService> s) {
    service() = std::move(s);
}

int ShowMsg(const QString& prompt, int style) {
    return Dialogs().message(prompt, style, MsgTitle);
}
