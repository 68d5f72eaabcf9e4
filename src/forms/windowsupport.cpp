/*
 * Keeps top-level windows inside their screen, closes and lays out forms, and runs a form's steps
 * when it becomes active. Where a form may sit in an MDI sub-window or stand alone, its parent
 * widget decides which case applies. Two event filters drive the automatic part: one on the
 * application sees windows being shown, the other sits on a watched form and sees it activated or
 * given a new parent.
 */
#include "forms/windowsupport.h"

#include "controls/usrbar.h"
#include "forms/formhelpers.h"
#include "platform/twips.h"

#include <QApplication>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

void KeepOnScreen(QWidget* window) {
    if (!window || !window->isWindow() || window->isMaximized() || window->isFullScreen())
        return;
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                   outer.right() - inner.right(), outer.bottom() - inner.bottom());
    // Before the window is first mapped its frame is not known yet: a title bar is
    // assumed, so that the window's bottom is not pushed off the area by it.
    if (frame.isNull() && !(window->windowFlags() & Qt::FramelessWindowHint))
        frame = QMargins(0, window->style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0);
    // The largest client size that leaves space for the frame; the floor of 1 keeps both sides
    // positive.
    const QSize room(std::max(1, area.width() - frame.left() - frame.right()),
                     std::max(1, area.height() - frame.top() - frame.bottom()));
    // The minimum has to come down first, since resize() does not go below it.
    if (window->minimumWidth() > room.width() || window->minimumHeight() > room.height())
        window->setMinimumSize(window->minimumSize().boundedTo(room));
    const QSize size = inner.size().boundedTo(room);
    if (size != inner.size())
        window->resize(size);
    // move() places the frame's corner, so the limits use the framed size: in an area 1920 wide
    // starting at 0, a window 800 wide with its frame keeps its left edge between 0 and 1120.
    const QSize whole = size.grownBy(frame);
    const QPoint at(
        std::clamp(outer.left(), area.left(), area.left() + area.width() - whole.width()),
        std::clamp(outer.top(), area.top(), area.top() + area.height() - whole.height()));
    if (at != outer.topLeft())
        window->move(at);
}

namespace {
class OnScreenKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    // The type test passes over popups, tool tips and MDI sub-windows. The event still goes on to
    // the window.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            const Qt::WindowType type = w->windowType();
            if (w->isWindow() && (type == Qt::Window || type == Qt::Dialog))
                KeepOnScreen(w);
        }
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

void KeepWindowsOnScreen() {
    static OnScreenKeeper* keeper = nullptr;
    // A second call must not install another filter; qApp owns the one keeper.
    if (!keeper) {
        keeper = new OnScreenKeeper(qApp);
        qApp->installEventFilter(keeper);
    }
}

void CloseFormWindow(QWidget* form) {
    QPointer<QWidget> target = form;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget()))
        target = sub;
    // With form as its context, the queued call is dropped if the form is destroyed first; the
    // QPointer covers a sub-window that goes before the call runs.
    QMetaObject::invokeMethod(
        form,
        [target] {
            if (target)
                target->close();
        },
        Qt::QueuedConnection);
}

bool MayCloseWithToolbar(UsrBar* bar, bool somethingTyped) {
    if (!bar || bar->CurrentSate() == UsrBar::Idle || !somethingTyped)
        return true;
    const QPointer<UsrBar> alive(bar);
    const int answer = AskSaveBeforeClose();
    if (!alive)
        return false; // the form went while the question was open
    switch (answer) {
    case 6:
        // Through the toolbar, as the user's own 保存: the form's checks and messages run.
        bar->IsBSave()->click();
        // click() runs directly connected handlers before it returns and does nothing on a
        // disabled button, so a toolbar that has not gone back to Idle keeps the form open.
        return bar->CurrentSate() == UsrBar::Idle;
    case 7:
        bar->IsBCancel()->click();
        return true;
    default:
        return false;
    }
}

// Being the form's child, the watcher never outlives m_form. Hooking at once covers a form already
// placed in a sub-window.
ActivationWatcher::ActivationWatcher(QWidget* form, std::function<void()> activated)
    : QObject(form), m_form(form), m_activated(std::move(activated)) {
    form->installEventFilter(this);
    hook();
}

void ActivationWatcher::hook() {
    auto* sub = qobject_cast<QMdiSubWindow*>(m_form->parentWidget());
    // Connecting again to the same sub-window would run the steps twice for one activation.
    if (sub == m_sub)
        return;
    if (m_sub)
        disconnect(m_sub, nullptr, this, nullptr);
    m_sub = sub;
    // A sub-window hears of its activation through aboutToActivate; WindowActivate
    // reaches every sub-window whenever the main window itself is activated.
    if (m_sub)
        connect(m_sub, &QMdiSubWindow::aboutToActivate, this,
                &ActivationWatcher::subWindowActivating);
}

void ActivationWatcher::subWindowActivating() {
    QMdiArea* area = m_sub ? m_sub->mdiArea() : nullptr;
    // The area is looked up here because a sub-window may be hooked before it joins one. Clearing
    // m_lastActive lets the first activation in a new area count.
    if (area != m_area) {
        if (m_area)
            disconnect(m_area, nullptr, this, nullptr);
        m_area = area;
        m_lastActive = nullptr;
        if (m_area)
            connect(m_area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
                if (sub)
                    m_lastActive = sub;
            });
    }
    // When the program comes back from another one, the area activates its sub-window
    // again; what the user typed there meanwhile stays.
    if (m_lastActive && m_lastActive == m_sub)
        return;
    // aboutToActivate comes before subWindowActivated, so m_lastActive still names the previous
    // sub-window: going from A to B and back, A's watcher finds B there and runs the steps.
    m_activated();
}

bool ActivationWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_form) {
        if (event->type() == QEvent::ParentChange)
            hook();
        else if (event->type() == QEvent::WindowActivate && m_form->isWindow())
            m_activated();
    }
    return QObject::eventFilter(watched, event);
}

void FitBelowBar(QWidget* form, const QWidget* bar, QWidget* below) {
    if (!bar || !below)
        return;
    QSize outer = form->frameGeometry().size();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget()))
        outer = sub->size();
    const int barTop = bar->y();
    QRect g = below->geometry();
    g.moveTop(barTop + bar->height());
    // In a window too small to leave a positive width or height, the widget keeps its old one.
    const int width = outer.width() - twips(500);
    if (width > 0)
        g.setWidth(width);
    const int height = outer.height() - barTop - twips(1000);
    if (height > 0)
        g.setHeight(height);
    below->setGeometry(g);
}
