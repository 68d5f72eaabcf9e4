#include "controls/inputguards.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>

namespace {

class NameListGuard : public QObject {
public:
    explicit NameListGuard(QComboBox* combo) : QObject(combo), m_combo(combo) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel && !m_combo->hasFocus() &&
            !m_combo->view()->isVisible()) {
            // Ignored, so that it travels on to the window below the list.
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QComboBox* m_combo;
};

class SpinBoxGuard : public QObject {
public:
    explicit SpinBoxGuard(QAbstractSpinBox* box) : QObject(box), m_box(box) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel && !m_box->hasFocus()) {
            event->ignore(); // for the window below the box
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractSpinBox* m_box;
};

// Enter in a closed list: the list takes the text first (choosing the entry it equals),
// then the focus moves on as Tab would move it. In an open list Enter chooses the entry.
class EnterMovesOnGuard : public QObject {
public:
    explicit EnterMovesOnGuard(QComboBox* combo) : QObject(combo), m_combo(combo) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (enter &&
                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
                !m_combo->view()->isVisible())
                QMetaObject::invokeMethod(this, &EnterMovesOnGuard::tab, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void tab() {
        // Only while the focus is still in the list: a message shown meanwhile has it.
        QWidget* focus = QApplication::focusWidget();
        if (!focus || (focus != m_combo && !m_combo->isAncestorOf(focus)))
            return;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        QCoreApplication::sendEvent(focus, &press);
    }

    QComboBox* m_combo;
};

bool isTypedCharacter(const QKeyEvent* key) {
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

// A character typed on a cell the view lets the user edit by typing begins that edit; it
// is only on any other cell that the view would search for the character instead.
bool beginsAnEdit(const QAbstractItemView* view) {
    const QModelIndex current = view->currentIndex();
    return (view->editTriggers() & QAbstractItemView::AnyKeyPressed) && current.isValid() &&
           (current.flags() & Qt::ItemIsEditable);
}

class TypedCharacterGuard : public QObject {
public:
    explicit TypedCharacterGuard(QAbstractItemView* view) : QObject(view), m_view(view) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && isTypedCharacter(static_cast<QKeyEvent*>(event)) &&
            !beginsAnEdit(m_view))
            return true;
        // Text composed by an input method searches the same way.
        if (event->type() == QEvent::InputMethod &&
            !static_cast<QInputMethodEvent*>(event)->commitString().isEmpty() &&
            !beginsAnEdit(m_view))
            return true;
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractItemView* m_view;
};

} // namespace

void GuardNameList(QComboBox* combo) {
    // Qt's default focus policy for a combo box lets the wheel give it the focus first.
    combo->setFocusPolicy(Qt::StrongFocus);
    combo->installEventFilter(new NameListGuard(combo));
    // Without a completer the list matches Enter's text with letter case (Qt's rule).
    if (combo->isEditable())
        combo->setCompleter(nullptr);
}

void GuardSpinBox(QAbstractSpinBox* box) {
    // Qt's default focus policy for a spin box is the wheel's too.
    box->setFocusPolicy(Qt::StrongFocus);
    box->installEventFilter(new SpinBoxGuard(box));
}

void EnterMovesOn(QComboBox* combo) {
    combo->installEventFilter(new EnterMovesOnGuard(combo));
}

void DiscardTypedCharacters(QAbstractItemView* view) {
    view->installEventFilter(new TypedCharacterGuard(view));
}
