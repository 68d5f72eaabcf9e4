#include "platform/qtdialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>

int QtDialogs::message(const QString& prompt, int style, const QString& title) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setText(prompt);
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
    switch (style & 7) {
    case 1:
        choices = {{"确定", QMessageBox::AcceptRole, 1}, {"取消", QMessageBox::RejectRole, 2}};
        break;
    case 4:
        choices = {{"是(&Y)", QMessageBox::YesRole, 6}, {"否(&N)", QMessageBox::NoRole, 7}};
        break;
    default:
        choices = {{"确定", QMessageBox::AcceptRole, 1}};
        break;
    }
    std::vector<QPushButton*> buttons;
    for (const auto& c : choices)
        buttons.push_back(box.addButton(c.text, c.role));
    box.setDefaultButton(buttons.front());
    box.setEscapeButton(buttons.back());
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return choices[i].answer;
    return choices.back().answer;
}

std::optional<QString> QtDialogs::inputBox(const QString& prompt, const QString& title,
                                           const QString& proposed) {
    bool ok = false;
    const QString answer = QInputDialog::getText(QApplication::activeWindow(), title, prompt,
                                                 QLineEdit::Normal, proposed, &ok);
    if (!ok)
        return std::nullopt;
    return answer;
}

QString QtDialogs::openFile(const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), title, QString(), filter);
}

void QtDialogs::beep() {
    QApplication::beep();
}

void QtDialogs::endProgram(int exitCode) {
    // At once: no window's closing step runs. SQLite keeps the file consistent.
    std::_Exit(exitCode);
}
