#pragma once

#include "platform/progress.h"

#include <QElapsedTimer>
#include <cstdio>
#include <memory>

// The stages of long work on a terminal: one line per stage, its percentage redrawn in
// place. Made only when standard error is a terminal (see ForTerminal), so that a
// redirected run prints its results alone.
class TerminalProgress : public WorkProgress {
public:
    explicit TerminalProgress(std::FILE* out);
    ~TerminalProgress() override;
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    // A reporter on standard error when it is a terminal; nullptr otherwise.
    static std::unique_ptr<TerminalProgress> ForTerminal();

    void stage(WorkStage stage, qint64 total) override;
    void advance(qint64 done) override;
    // The last stage is complete.
    void finish() { endLine(); }

private:
    void draw(qint64 done);
    void endLine(); // the stage is complete

    std::FILE* m_out;
    const char* m_name = nullptr;
    qint64 m_total = 0;
    QElapsedTimer m_sinceDrawn;
};
