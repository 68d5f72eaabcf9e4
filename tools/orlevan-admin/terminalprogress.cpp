/*
 * Draws one terminal line per stage of work, rewriting it in place with a carriage return. A
 * non-null m_name means a line is still open: stage() opens it, advance() redraws it, and
 * endLine() or the destructor ends it.
 */
#include "terminalprogress.h"

#include <unistd.h>

namespace {

const char* StageName(WorkStage stage) {
    switch (stage) {
    case WorkStage::Reading:
        return "读取数据";
    case WorkStage::Clustering:
        return "聚类";
    case WorkStage::Classifying:
        return "判定类别";
    case WorkStage::Grading:
        return "判定级别";
    case WorkStage::Writing:
        return "写入结果";
    case WorkStage::Importing:
        return "导入";
    }
    return "";
}

constexpr qint64 RedrawMs = 100;

} // namespace

TerminalProgress::TerminalProgress(std::FILE* out) : m_out(out) {}

// Work that stopped leaves its last figure standing.
TerminalProgress::~TerminalProgress() {
    if (m_name)
        std::fputc('\n', m_out);
}

std::unique_ptr<TerminalProgress> TerminalProgress::ForTerminal() {
    if (!isatty(fileno(stderr)))
        return nullptr;
    return std::make_unique<TerminalProgress>(stderr);
}

void TerminalProgress::stage(WorkStage stage, qint64 total) {
    // Must come before the new values are stored, since it closes the previous line using the old
    // name and total.
    endLine();
    m_name = StageName(stage);
    m_total = total;
    draw(0);
}

void TerminalProgress::advance(qint64 done) {
    // Updates inside the interval are dropped, even the last; endLine() prints the final 100%.
    if (m_sinceDrawn.elapsed() >= RedrawMs)
        draw(done);
}

void TerminalProgress::draw(qint64 done) {
    // Capped at the total: 250 of 200 shows 100%. A total of zero or less never reaches the
    // division.
    if (m_total > 0)
        std::fprintf(m_out, "\r%s %3d%%", m_name, int(100 * std::min(done, m_total) / m_total));
    else
        std::fprintf(m_out, "\r%s ...", m_name);
    std::fflush(m_out);
    m_sinceDrawn.start();
}

void TerminalProgress::endLine() {
    if (!m_name)
        return;
    if (m_total > 0)
        std::fprintf(m_out, "\r%s 100%%\n", m_name);
    else
        std::fprintf(m_out, "\r%s done\n", m_name);
    std::fflush(m_out);
    m_name = nullptr;
}
