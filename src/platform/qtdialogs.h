/*
 * Declares the dialog service that shows real windows; it holds no data of its own, and its calls
 * need a QApplication.
 */
#pragma once

#include "platform/dialogs.h"

// Production: real Qt dialogs.
class QtDialogs : public DialogService {
public:
    int message(const QString& prompt, int style, const QString& title) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                    const QString& proposed) override;
    std::optional<QString> passwordBox(const QString& prompt, const QString& title) override;
    QString openFile(const QString& title, const QString& filter) override;
    QString saveFile(const QString& title, const QString& filter, const QString& proposed) override;
    void beep() override;
    void waiting(bool on) override;
    // Does not return, unlike the scripted version, after which the caller goes on running.
    void endProgram(int exitCode) override;
};
