#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QMdiArea;
class QMdiSubWindow;
class QWidget;
class UsrBar;

// Places a top-level window within the available area of its screen (the screen less
// its panels), frame included: a window larger than the area is made as large as it,
// one that stands out is moved in. A maximised or full-screen window is left alone.
void KeepOnScreen(QWidget* window);
// From now on every window of the program is kept on screen when it is shown (the
// program installs this at start).
void KeepWindowsOnScreen();

// Closes the window a catalogue form lives in: its sub-window inside the main window, or
// the form itself when it stands alone. The close is queued, so a form may refuse to
// open from inside its own show step.
void CloseFormWindow(QWidget* form);

// Whether a catalogue form may close now. While its toolbar is adding or editing and
// something was typed, the user is asked first: 是 presses 保存 (a refused or failed save
// keeps the form open in its mode), 否 presses 取消, 取消 keeps the form open.
bool MayCloseWithToolbar(UsrBar* bar, bool somethingTyped);

// The resize rule of the catalogue forms: the widget below the toolbar starts right under
// it and takes the window's outer size less 500 twips across and the toolbar's top plus
// 1000 twips down (inside the main window the outer size is its sub-window's frame).
void FitBelowBar(QWidget* form, const QWidget* bar, QWidget* below);

// Runs a form's activation steps each time its window becomes the active one: inside
// the main window when its sub-window is activated (first showing included, and every
// return to it from another sub-window); for a form standing alone when it becomes the
// active window. Coming back from another program is no return from another window: the
// main window then only activates again the sub-window that was active before.
class ActivationWatcher : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivationWatcher)

public:
    ActivationWatcher(QWidget* form, std::function<void()> activated);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hook();
    void subWindowActivating();

    QWidget* m_form;
    std::function<void()> m_activated;
    QPointer<QMdiSubWindow> m_sub;
    QPointer<QMdiArea> m_area;
    // The sub-window the area last activated; the area reports none while the program is
    // in the background.
    QPointer<QMdiSubWindow> m_lastActive;
};
