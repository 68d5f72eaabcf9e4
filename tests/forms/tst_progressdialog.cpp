// The progress dialog of long work: hidden for quick work, the stage and a bar once it is
// shown, 取消 by mouse stopping the work at its next step, and windows served meanwhile.

#include "forms/progressdialog.h"

#include <QCursor>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class TestProgressDialog : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ProgressDialog::setShowDelay(ProgressDialog::ShowDelayMs); }
    void quickWorkShowsNothing();
    void showsTheStageAndHowFar();
    void cancelByMouseStopsTheWork();
    void enterDoesNotCancel();
    void eventsAreServedMeanwhile();
    void delayedDialogRunsNothingBeforeItsTime();
};

namespace {

QPushButton* CancelButton(const QProgressDialog* d) {
    return d->findChild<QPushButton*>();
}

} // namespace

void TestProgressDialog::quickWorkShowsNothing() {
    ProgressDialog p(nullptr, QStringLiteral("类别判定"));
    p.stage(WorkStage::Reading, 10);
    p.advance(10);
    QVERIFY(!p.dialog()->isVisible());
}

void TestProgressDialog::showsTheStageAndHowFar() {
    ProgressDialog::setShowDelay(0);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto p = std::make_unique<ProgressDialog>(nullptr, QStringLiteral("类别判定"));
    p->stage(WorkStage::Clustering, 200);
    QProgressDialog* d = p->dialog();
    QVERIFY(d->isVisible());
    QCOMPARE(d->windowTitle(), QStringLiteral("类别判定"));
    QCOMPARE(d->windowModality(), Qt::ApplicationModal);
    QCOMPARE(d->labelText(), QStringLiteral("正在聚类…"));
    QCOMPARE(CancelButton(d)->text(), QStringLiteral("取消"));
    // Over the caller's busy cursor, the arrow while the dialog is there.
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    p->advance(100); // at once, however soon after the last
    QCOMPARE(d->value(), d->maximum() / 2);
    // A stage of unknown size shows a busy bar.
    p->stage(WorkStage::Writing, 0);
    QCOMPARE(d->labelText(), QStringLiteral("正在写入结果…"));
    QCOMPARE(d->maximum(), 0);
    // When it goes, the caller's cursor is back.
    p.reset();
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
    QVERIFY(!QApplication::overrideCursor());
}

void TestProgressDialog::cancelByMouseStopsTheWork() {
    ProgressDialog::setShowDelay(0);
    ProgressDialog p(nullptr, QStringLiteral("导出"));
    p.stage(WorkStage::Reading, 100);
    QTest::mouseClick(CancelButton(p.dialog()), Qt::LeftButton);
    QTest::qWait(50);
    QVERIFY_THROWS_EXCEPTION(WorkCancelled, p.advance(1));
}

void TestProgressDialog::enterDoesNotCancel() {
    ProgressDialog::setShowDelay(0);
    ProgressDialog p(nullptr, QStringLiteral("导出"));
    p.stage(WorkStage::Reading, 100);
    QPushButton* cancel = CancelButton(p.dialog());
    QVERIFY(!cancel->autoDefault());
    QVERIFY(!cancel->isDefault());
    QTest::keyClick(p.dialog(), Qt::Key_Return);
    QTest::keyClick(p.dialog(), Qt::Key_Enter);
    QTest::qWait(50);
    p.advance(50); // goes on
    QVERIFY(!p.dialog()->wasCanceled());
}

void TestProgressDialog::eventsAreServedMeanwhile() {
    // A timer (a repaint, say) is served while the work runs, before the dialog shows.
    ProgressDialog p(nullptr, QStringLiteral("类别判定"));
    bool served = false;
    QTimer::singleShot(0, [&] { served = true; });
    p.stage(WorkStage::Reading, 100);
    QVERIFY(served);
    QVERIFY(!p.dialog()->isVisible());
}

// Before its delay the delayed dialog handles no event (work that ends soon runs as if it
// were not there: nothing else runs in its middle); once the delay has passed it is the
// dialog, with its stage, its 取消 and the windows served.
void TestProgressDialog::delayedDialogRunsNothingBeforeItsTime() {
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    {
        DelayedProgressDialog quick(nullptr, QStringLiteral("织物性能"));
        quick.stage(WorkStage::Reading, 0);
        for (int i = 1; i <= 100; ++i)
            quick.advance(i * 1024);
    }
    QVERIFY(!ran);
    for (QWidget* top : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QProgressDialog*>(top) || !top->isVisible());

    ProgressDialog::setShowDelay(0);
    DelayedProgressDialog due(nullptr, QStringLiteral("织物性能"));
    due.stage(WorkStage::Reading, 0);
    QVERIFY(ran);
    QProgressDialog* shown = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QProgressDialog*>(top); d && d->isVisible())
            shown = d;
    QVERIFY(shown);
    QCOMPARE(shown->windowTitle(), QStringLiteral("织物性能"));
    QCOMPARE(shown->labelText(), QStringLiteral("正在读取数据…"));
    QTest::mouseClick(CancelButton(shown), Qt::LeftButton);
    QVERIFY_THROWS_EXCEPTION(WorkCancelled, due.advance(2048));
}

QTEST_MAIN(TestProgressDialog)
#include "tst_progressdialog.moc"
