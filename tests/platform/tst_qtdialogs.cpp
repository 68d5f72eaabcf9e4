// The real dialogs of the program: where they stand and what their buttons say.

#include "platform/qtdialogs.h"

#include "platform/dberror.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace {
// Runs check on the modal dialog once it is up, then closes it with the given button
// text (or rejects it when none matches).
void whenModalShown(const std::function<void(QWidget*)>& check, const QString& press) {
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [check, press, poll] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            QTimer::singleShot(10, *poll);
            return;
        }
        check(modal);
        for (QPushButton* b : modal->findChildren<QPushButton*>()) {
            if (b->text() == press) {
                b->click();
                return;
            }
        }
        if (auto* d = qobject_cast<QDialog*>(modal))
            d->reject();
    };
    QTimer::singleShot(0, *poll);
}

QStringList buttonTexts(QWidget* dialog) {
    QStringList out;
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->isVisible())
            out << b->text();
    out.sort();
    return out;
}
} // namespace

class TestQtDialogs : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
    }

    // The login window stays on top of every other window. A box shown when no window
    // is active (the previous box has just closed) must stand above it, not behind it
    // where the user can neither see nor answer it.
    void boxesStayAboveATopMostWindow_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("message") << "message";
        QTest::newRow("input") << "input";
    }
    void boxesStayAboveATopMostWindow() {
        QFETCH(QString, kind);
        QWidget topMost(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
        topMost.resize(200, 100);
        topMost.show();
        QVERIFY(QTest::qWaitForWindowExposed(&topMost));
        QApplication::setActiveWindow(nullptr);
        QVERIFY(!QApplication::activeWindow());

        QtDialogs dialogs;
        QWidget* parentSeen = nullptr;
        bool seen = false;
        whenModalShown(
            [&](QWidget* modal) {
                seen = true;
                parentSeen = modal->parentWidget();
            },
            QString());
        if (kind == "message")
            dialogs.message(QStringLiteral("消息"), 64, QStringLiteral("-"));
        else
            dialogs.inputBox(QStringLiteral("问题"), QStringLiteral("-"), QStringLiteral("a"));
        QVERIFY(seen);
        QCOMPARE(parentSeen, &topMost);
    }

    // The input box speaks the program's language, like the message boxes.
    // The wait for another program's lock shows the busy cursor, and only while it lasts.
    void waitingShowsTheBusyCursor() {
        QtDialogs dialogs;
        QVERIFY(!QApplication::overrideCursor());
        dialogs.waiting(true);
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        dialogs.waiting(false);
        QVERIFY(!QApplication::overrideCursor());
        dialogs.waiting(false); // an end without a start changes nothing
        QVERIFY(!QApplication::overrideCursor());
    }

    void inputBoxButtonsAreChinese() {
        QtDialogs dialogs;
        QStringList texts;
        whenModalShown([&](QWidget* modal) { texts = buttonTexts(modal); }, QStringLiteral("确定"));
        const auto answer =
            dialogs.inputBox(QStringLiteral("问题"), QStringLiteral("-"), QStringLiteral("答案"));
        QCOMPARE(texts, (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));
        QCOMPARE(answer, std::optional<QString>(QStringLiteral("答案")));
    }

    void inputBoxCancelGivesNoAnswer() {
        QtDialogs dialogs;
        whenModalShown([](QWidget*) {}, QStringLiteral("取消"));
        QCOMPARE(dialogs.inputBox(QStringLiteral("问题"), QStringLiteral("-"), QStringLiteral("x")),
                 std::optional<QString>());
    }

    void messageAnswers_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("answer");
        QTest::newRow("ok") << 64 << "确定" << 1;
        QTest::newRow("ok-cancel: cancel") << 33 << "取消" << 2;
        QTest::newRow("yes-no: yes") << 36 << "是(&Y)" << 6;
        QTest::newRow("yes-no: no") << 36 << "否(&N)" << 7;
        QTest::newRow("yes-no-cancel: yes") << 35 << "是(&Y)" << 6;
        QTest::newRow("yes-no-cancel: no") << 35 << "否(&N)" << 7;
        QTest::newRow("yes-no-cancel: cancel") << 35 << "取消" << 2;
    }
    void messageAnswers() {
        QFETCH(int, style);
        QFETCH(QString, press);
        QFETCH(int, answer);
        QtDialogs dialogs;
        QString title;
        whenModalShown([&](QWidget* modal) { title = modal->windowTitle(); }, press);
        QCOMPARE(dialogs.message(QStringLiteral("消息"), style, QStringLiteral("-")), answer);
        QCOMPARE(title, QStringLiteral("-"));
    }

    // The database's own words go into the box's details, out of the sentence; a message
    // without them has no details at all.
    void engineWordsAreTheDetails_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("details");
        QTest::newRow("with the engine's words")
            << WithEngineWords(QStringLiteral("数据库文件已损坏或不是数据库文件。"),
                               QStringLiteral("file is not a database"))
            << QStringLiteral("数据库文件已损坏或不是数据库文件。")
            << QStringLiteral("file is not a database");
        QTest::newRow("a sentence alone")
            << QStringLiteral("消息") << QStringLiteral("消息") << QString();
    }
    void engineWordsAreTheDetails() {
        QFETCH(QString, prompt);
        QFETCH(QString, text);
        QFETCH(QString, details);
        QtDialogs dialogs;
        QString shownText, shownDetails;
        bool detailsButton = false;
        whenModalShown(
            [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                QVERIFY(box);
                shownText = box->text();
                shownDetails = box->detailedText();
                for (QAbstractButton* b : box->buttons())
                    detailsButton = detailsButton || box->buttonRole(b) == QMessageBox::ActionRole;
            },
            QStringLiteral("确定"));
        QCOMPARE(dialogs.message(prompt, 64, QStringLiteral("-")), 1);
        QCOMPARE(shownText, text);
        QCOMPARE(shownDetails, details);
        QCOMPARE(detailsButton, !details.isEmpty());
    }
};

QTEST_MAIN(TestQtDialogs)
#include "tst_qtdialogs.moc"
