#pragma once

// A window's part by its object name, as assistive tools find it: the one widget of that
// name and type inside the window, not counting those of a window opened from it (a
// dialog owned by it, say). The test program stops when there is none or more than one,
// so a renamed or doubled part is never silently some other widget.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QWidget>
#include <QtGlobal>
#include <memory>

template <class T = QWidget> T* PartOf(const QObject* window, const QString& name) {
    if (!window)
        qFatal("PartOf(%s): no window", qPrintable(name));
    T* found = nullptr;
    int count = 0;
    for (T* candidate : window->findChildren<T*>(name)) {
        bool own = true;
        for (const QObject* up = candidate->parent(); up && up != window; up = up->parent()) {
            const auto* widget = qobject_cast<const QWidget*>(up);
            if (widget && widget->isWindow()) {
                own = false;
                break;
            }
        }
        if (own) {
            found = candidate;
            ++count;
        }
    }
    if (count != 1)
        qFatal("PartOf(%s): %d parts of that name in %s", qPrintable(name), count,
               qPrintable(window->objectName()));
    return found;
}

template <class T = QWidget> T* PartOf(const QObject& window, const QString& name) {
    return PartOf<T>(&window, name);
}

template <class T = QWidget, class W>
T* PartOf(const std::unique_ptr<W>& window, const QString& name) {
    return PartOf<T>(window.get(), name);
}
