#pragma once

#include <QString>
#include <QtGlobal>
#include <exception>

// How long work (the classification, the grading, the export) tells how far it got.
// The work names its stage and counts what it has done; an observer shows it (a
// progress dialog, a line on a terminal) and may stop the work by throwing
// WorkCancelled from advance(). Work that is stopped leaves the data as it was.
enum class WorkStage { Reading, Clustering, Classifying, Grading, Writing, Importing };

class WorkProgress {
public:
    virtual ~WorkProgress() = default;
    // A stage begins; total is how much there is to do (rows, say), 0 when not known.
    virtual void stage(WorkStage stage, qint64 total) = 0;
    // done of the stage's total are done. May throw WorkCancelled.
    virtual void advance(qint64 done) = 0;
};

// Thrown by an observer whose user asked to stop.
class WorkCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// The stage in the program's words, as the progress dialog shows it.
inline QString WorkStageText(WorkStage stage) {
    switch (stage) {
    case WorkStage::Reading:
        return QStringLiteral("正在读取数据…");
    case WorkStage::Clustering:
        return QStringLiteral("正在聚类…");
    case WorkStage::Classifying:
        return QStringLiteral("正在判定类别…");
    case WorkStage::Grading:
        return QStringLiteral("正在判定级别…");
    case WorkStage::Writing:
        return QStringLiteral("正在写入结果…");
    case WorkStage::Importing:
        return QStringLiteral("正在导入…");
    }
    return {};
}

// Reports to an observer that may be absent.
class ProgressReport {
public:
    explicit ProgressReport(WorkProgress* observer) : m_observer(observer) {}
    void stage(WorkStage s, qint64 total = 0) const {
        if (m_observer)
            m_observer->stage(s, total);
    }
    void advance(qint64 done) const {
        if (m_observer)
            m_observer->advance(done);
    }
    explicit operator bool() const { return m_observer != nullptr; }

private:
    WorkProgress* m_observer;
};
