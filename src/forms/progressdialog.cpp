#include "forms/progressdialog.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <algorithm>
#include <limits>

namespace {

int g_showDelayMs = ProgressDialog::ShowDelayMs;
constexpr qint64 PumpMs = 40; // how often windows get to repaint
constexpr int Steps = 1000;   // the bar's resolution

} // namespace

void ProgressDialog::setShowDelay(int ms) {
    g_showDelayMs = ms;
}

int ProgressDialog::showDelay() {
    return g_showDelayMs;
}

ProgressDialog::ProgressDialog(QWidget* parent, const QString& title)
    : m_dialog(std::make_unique<QProgressDialog>(parent)) {
    m_dialog->setWindowTitle(title);
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setAutoReset(false);
    m_dialog->setAutoClose(false);
    // The dialog shows itself when pump() says so, not by its own estimate.
    m_dialog->setMinimumDuration(std::numeric_limits<int>::max());
    auto* cancel = new QPushButton(QStringLiteral("取消"), m_dialog.get());
    cancel->setAutoDefault(false); // Enter must not stop the work
    cancel->setDefault(false);
    m_dialog->setCancelButton(cancel);
    m_dialog->setRange(0, 0);
    m_dialog->hide();
    m_started.start();
    m_sincePumped.start();
}

ProgressDialog::~ProgressDialog() {
    if (m_arrow)
        QApplication::restoreOverrideCursor();
}

void ProgressDialog::stage(WorkStage stage, qint64 total) {
    m_total = total;
    m_dialog->setLabelText(WorkStageText(stage));
    m_dialog->setRange(0, total > 0 ? Steps : 0);
    m_dialog->setValue(0);
    pump();
}

void ProgressDialog::advance(qint64 done) {
    if (m_total > 0)
        m_dialog->setValue(int(std::clamp<qint64>(done * Steps / m_total, 0, Steps)));
    if (m_sincePumped.elapsed() >= PumpMs || !m_dialog->isVisible())
        pump();
}

void ProgressDialog::pump() {
    if (!m_dialog->isVisible() && m_started.elapsed() >= g_showDelayMs) {
        m_dialog->show();
        // A busy cursor of the caller's would hide that 取消 can be clicked.
        if (!m_arrow) {
            QApplication::setOverrideCursor(Qt::ArrowCursor);
            m_arrow = true;
        }
    }
    // Until the dialog is there to take them, the user's clicks and keys wait.
    QApplication::processEvents(m_dialog->isVisible() ? QEventLoop::AllEvents
                                                      : QEventLoop::ExcludeUserInputEvents);
    m_sincePumped.start();
    if (m_dialog->wasCanceled())
        throw WorkCancelled();
}

DelayedProgressDialog::DelayedProgressDialog(QWidget* parent, const QString& title)
    : m_dialog(parent, title) {
    m_started.start();
}

bool DelayedProgressDialog::due() {
    if (!m_told && m_started.elapsed() >= ProgressDialog::showDelay()) {
        m_told = true;
        m_dialog.stage(m_stage, m_total);
    }
    return m_told;
}

void DelayedProgressDialog::stage(WorkStage stage, qint64 total) {
    m_stage = stage;
    m_total = total;
    if (m_told)
        m_dialog.stage(stage, total);
    else
        due();
}

void DelayedProgressDialog::advance(qint64 done) {
    if (due())
        m_dialog.advance(done);
}
