/*
 * Shows the program's modal boxes with Qt widgets and hands the user's answer back as a number, a
 * text or nothing. The methods that open a box keep one order: a WindowDeletionHold comes first,
 * dialogParent then picks the owner, and the call blocks until the box closes. message reads icon
 * and buttons from separate bits of one style number; the text and file methods report a cancel as
 * nullopt or as an empty string.
 */
#include "platform/qtdialogs.h"

#include "platform/dberror.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>

namespace {
// The window a box belongs to. With no active window (a box has just closed, or the
// program is between windows) a parentless box would open behind the top-most login
// window, out of the user's sight: it is given a visible window, a top-most one first.
QWidget* dialogParent() {
    // A running modal box comes first: it blocks the other windows, so the new box has to belong
    // to it to be reachable.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    QWidget* visible = nullptr;
    // Popups and tooltips are too short-lived to own a box. A top-most window ends the search at
    // once; the first other visible window is kept in case none is top-most.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !w->isWindow() || w->windowType() == Qt::Popup ||
            w->windowType() == Qt::ToolTip)
            continue;
        if (w->windowFlags() & Qt::WindowStaysOnTopHint)
            return w;
        if (!visible)
            visible = w;
    }
    return visible;
}
} // namespace

int QtDialogs::message(const QString& prompt, int style, const QString& title) {
    const WindowDeletionHold hold; // before the box: it may be a child of the window
    QMessageBox box(dialogParent());
    box.setWindowTitle(title);
    // The database's own words, in English mostly, are there for whoever asks for them.
    box.setText(SentenceOf(prompt));
    // Qt adds a details button when this text is not empty. That button unfolds the text without
    // closing the box, so it has no place among the choices below.
    box.setDetailedText(EngineWordsOf(prompt));
    // Style 36 (0x24) splits in two: 36 & 0x70 is 32, the question icon, and 36 & 7 is 4, the yes
    // and no buttons.
    switch (style & 0x70) {
    case 16:
        box.setIcon(QMessageBox::Critical);
        break;
    case 32:
        box.setIcon(QMessageBox::Question);
        break;
    case 48:
        box.setIcon(QMessageBox::Warning);
        break;
    case 64:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    struct Choice {
        QString text;
        QMessageBox::ButtonRole role;
        int answer;
    };
    std::vector<Choice> choices;
    // Values without a case here, 0 among them, get the single OK button.
    switch (style & 7) {
    case 1:
        choices = {{"确定", QMessageBox::AcceptRole, 1}, {"取消", QMessageBox::RejectRole, 2}};
        break;
    case 3:
        choices = {{"是(&Y)", QMessageBox::YesRole, 6},
                   {"否(&N)", QMessageBox::NoRole, 7},
                   {"取消", QMessageBox::RejectRole, 2}};
        break;
    case 4:
        choices = {{"是(&Y)", QMessageBox::YesRole, 6}, {"否(&N)", QMessageBox::NoRole, 7}};
        break;
    default:
        choices = {{"确定", QMessageBox::AcceptRole, 1}};
        break;
    }
    // Filled in the order of choices, so that one index finds both a button and its answer,
    // wherever the platform places the button on screen.
    std::vector<QPushButton*> buttons;
    for (const auto& c : choices)
        buttons.push_back(box.addButton(c.text, c.role));
    box.setDefaultButton(buttons.front());
    // Escape and the window's close button count as the last choice: 7 for yes and no, 2 where
    // there is a cancel, 1 for OK alone.
    box.setEscapeButton(buttons.back());
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return choices[i].answer;
    return choices.back().answer;
}

// An empty text confirmed with OK comes back as an empty string, which callers must tell apart
// from the nullopt of a cancel.
std::optional<QString> QtDialogs::inputBox(const QString& prompt, const QString& title,
                                           const QString& proposed) {
    const WindowDeletionHold hold;
    QInputDialog box(dialogParent());
    box.setWindowTitle(title);
    box.setLabelText(prompt);
    box.setTextEchoMode(QLineEdit::Normal);
    box.setTextValue(proposed);
    box.setOkButtonText(QStringLiteral("确定"));
    box.setCancelButtonText(QStringLiteral("取消"));
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    return box.textValue();
}

std::optional<QString> QtDialogs::passwordBox(const QString& prompt, const QString& title) {
    const WindowDeletionHold hold;
    QInputDialog box(dialogParent());
    box.setWindowTitle(title);
    box.setLabelText(prompt);
    box.setTextEchoMode(QLineEdit::Password);
    box.setOkButtonText(QStringLiteral("确定"));
    box.setCancelButtonText(QStringLiteral("取消"));
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    return box.textValue();
}

QString QtDialogs::openFile(const QString& title, const QString& filter) {
    const WindowDeletionHold hold;
    return QFileDialog::getOpenFileName(dialogParent(), title, QString(), filter);
}

QString QtDialogs::saveFile(const QString& title, const QString& filter, const QString& proposed) {
    const WindowDeletionHold hold;
    return QFileDialog::getSaveFileName(dialogParent(), title, proposed, filter);
}

void QtDialogs::beep() {
    QApplication::beep();
}

// Qt keeps override cursors on a stack: two calls with true need two with false before the normal
// cursor is back. A false without a true before it changes nothing.
void QtDialogs::waiting(bool on) {
    if (on) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
    } else if (QApplication::overrideCursor()) {
        QApplication::restoreOverrideCursor();
    }
}

// Destructors of static objects and atexit handlers are skipped too, so whatever must be kept has
// to be written before this call.
void QtDialogs::endProgram(int exitCode) {
    // At once: no window's closing step runs. SQLite keeps the file consistent.
    std::_Exit(exitCode);
}
