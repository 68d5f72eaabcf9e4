#pragma once

// Gestures delivered as the window system delivers them, for the cases where Qt treats
// such an event differently from one a program sends (the focus a wheel gives, say).

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

// Rolls the mouse wheel by `notches` (negative: towards the user) over the middle of a
// widget, without clicking it: the event goes to the deepest widget under the pointer and
// travels on to its parents when it is ignored there.
inline void rollWheel(QWidget* widget, int notches) {
    const QPoint middle = widget->rect().center();
    QWidget* target = widget->childAt(middle);
    if (!target)
        target = widget;
    const QPointF local = target->mapFrom(widget, middle);
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(target, &event);
}

// Clicks a grid's or list's cell with the mouse.
inline void clickCell(QAbstractItemView* view, int row, int column = 0) {
    const QRect cell = view->visualRect(view->model()->index(row, column));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
}

// Types text as the keyboard would, one character at a time (Chinese too).
inline void typeText(QWidget* widget, const QString& text) {
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// Replaces a line edit's text by typing: select all, then type.
inline void retype(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Delete);
    else
        typeText(box, text);
}

// Clicks 取消 with the mouse on the first progress dialog that shows while this object
// lives (checked whenever events are served, as long work does while it runs).
class CancelWhenShown {
public:
    CancelWhenShown() {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QProgressDialog*>(top);
                if (dialog && dialog->isVisible() && !m_clicked) {
                    QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
                    m_clicked = true;
                }
            }
        });
        m_timer.start();
    }
    bool clicked() const { return m_clicked; }

private:
    QTimer m_timer;
    bool m_clicked = false;
};
