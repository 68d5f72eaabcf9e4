#pragma once

#include "data/recordset.h"
#include "platform/progress.h"

#include <QElapsedTimer>
#include <QString>
#include <memory>

class QProgressDialog;
class QWidget;

// Long work's progress in a window: the stage, a bar and 取消. The dialog appears only
// when the work is still running after ShowDelayMs, so that quick work shows nothing;
// from then on it is application-modal, so nothing else can be started or changed
// meanwhile. Windows keep repainting while the work runs. After 取消 the next advance()
// throws WorkCancelled, which the event-handler boundary swallows quietly.
class ProgressDialog : public WorkProgress {
public:
    static constexpr int ShowDelayMs = 500;

    ProgressDialog(QWidget* parent, const QString& title);
    ~ProgressDialog() override;
    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;

    void stage(WorkStage stage, qint64 total) override;
    void advance(qint64 done) override;

    // The delay before the dialog appears (tests set 0).
    static void setShowDelay(int ms);
    static int showDelay();
    QProgressDialog* dialog() const { return m_dialog.get(); }

private:
    void pump(); // shows the dialog when due, lets windows repaint, throws after 取消

    std::unique_ptr<QProgressDialog> m_dialog;
    qint64 m_total = 0;
    bool m_arrow = false; // the arrow cursor pushed while the dialog is shown
    QElapsedTimer m_started;
    QElapsedTimer m_sincePumped;
};

// A progress dialog that hears nothing until the delay has passed: work that ends sooner
// runs exactly as without it (no events handled meanwhile, so nothing else runs in the
// middle of it); from then on it is the dialog.
class DelayedProgressDialog : public WorkProgress {
public:
    DelayedProgressDialog(QWidget* parent, const QString& title);
    void stage(WorkStage stage, qint64 total) override;
    void advance(qint64 done) override;

private:
    bool due();

    ProgressDialog m_dialog;
    QElapsedTimer m_started;
    WorkStage m_stage = WorkStage::Reading;
    qint64 m_total = 0;
    bool m_told = false; // whether the dialog has heard the stage
};

// Runs read (a recordset's opening or its Requery, which it returns) with a progress of its
// own on the rows it reads: a read still running after the delay shows 正在读取数据… with
// 取消 in a dialog titled title; 取消 stops it at once (WorkCancelled, see
// RecordsetReadProgress), the rows not yet read left unread.
template <class Read>
auto ReadWithProgress(QWidget* parent, const QString& title, Read&& read) -> decltype(read()) {
    DelayedProgressDialog progress(parent, title);
    const RecordsetReadProgress reading(&progress);
    return read();
}
