// A window closed while one of its questions (or a window it runs modally) is open: the
// handler that asked must not go on with the window that is gone. The window is closed
// the way a screen reader does it, by the accessibility action of its own 取消 or close
// button, while the question's event loop runs.

#include "support/apptest.h"

#include "app/mdifrm.h"
#include "catalogue/frmlist.h"
#include "catalogue/frmproduct.h"
#include "controls/usrbar.h"
#include "controls/usrtext.h"
#include "data/session.h"
#include "support/gestures.h"
#include "support/parts.h"
#include "support/scripteddialogs.h"
#include "tables/frmtblparticulars.h"
#include "tables/frmtblperformance.h"
#include "users/frmuser.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

namespace {

// Presses a button through its accessibility interface, as assistive technology does.
void pressByAccessibility(QPushButton* button) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
    QVERIFY(a && a->actionInterface());
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

template <class T> T* child(MdiFrm* main) {
    return main->findChild<T*>();
}

} // namespace

class TestClosedWhileAsking : public QObject {
    Q_OBJECT

    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<MdiFrm> m_main;

    // Closes the window by its own button while the event loop of the open question runs.
    // The window closes at once; it is destroyed only once the question is gone.
    void closeMeanwhile(QWidget* window, QPushButton* closeButton) {
        QPointer<QWidget> watch(window);
        pressByAccessibility(closeButton);
        QTRY_VERIFY(!window->isVisible());
        QTest::qWait(20);
        QVERIFY(watch); // held while the box is open
    }

private slots:
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_folder->logIn(UserLevel::SuperAdministrator);
        m_folder->exec(
            QStringLiteral("INSERT INTO \"tblClass\" (\"id\", \"原料名称\") VALUES (1, '棉')"));
        m_folder->exec(
            QStringLiteral("INSERT INTO \"tblProduct\" (\"id\", \"编号\", \"名字\", "
                           "\"文件\", \"ClassID\") VALUES (1, '1001', '府绸', 'a.jpg', 1)"));
        m_folder->exec(QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\") VALUES ('甲')"));
        m_main = std::make_unique<MdiFrm>(m_folder->workspace());
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    }
    void cleanup() {
        m_main.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_folder.reset();
    }

    void deleteQuestionOutlivesItsWindow_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("table");
        QTest::newRow("用户管理 删除, 确定") << "users"
                                             << "tblUser";
        QTest::newRow("面料信息录入 删除, 是") << "entry"
                                               << "tblProduct";
        QTest::newRow("原料信息管理 删除, 是") << "materials"
                                               << "tblClass";
    }
    // The delete question is answered yes after the window was closed: no crash, and
    // nothing is deleted (the window that would have deleted it is gone).
    void deleteQuestionOutlivesItsWindow() {
        QFETCH(QString, window);
        QFETCH(QString, table);
        ScopedScriptedDialogs dialogs;
        const int rowsBefore =
            m_folder->column(table, table == u"tblUser" ? "UserName" : "id").size();
        QWidget* w = nullptr;
        QPushButton* del = nullptr;
        QPushButton* closeButton = nullptr;
        if (window == u"users") {
            m_main->runCommand(QStringLiteral("mnu_UserSetting"));
            auto* users = child<FrmUser>(m_main.get());
            QVERIFY(users);
            clickCell(PartOf<QTableView>(users, "dgUser"), 0);
            w = users;
            del = PartOf<QPushButton>(users, "IsBDel");
            closeButton = PartOf<QPushButton>(users, "IsBCancel");
        } else if (window == u"entry") {
            m_main->runCommand(QStringLiteral("mnu_AddFolder"));
            auto* entry = child<FrmProduct>(m_main.get());
            QVERIFY(entry);
            w = entry;
            del = PartOf<QPushButton>(PartOf<UsrBar>(entry, "usrBar1"), "IsBDelData");
            closeButton = PartOf<QPushButton>(PartOf<UsrBar>(entry, "usrBar1"), "IsBClose");
        } else {
            m_main->runCommand(QStringLiteral("mnuClass"));
            auto* list = child<FrmList>(m_main.get());
            QVERIFY(list);
            clickCell(PartOf<QListWidget>(list, "lvw"), 0);
            w = list;
            del = PartOf<QPushButton>(PartOf<UsrBar>(list, "usrBar1"), "IsBDelData");
            closeButton = PartOf<QPushButton>(PartOf<UsrBar>(list, "usrBar1"), "IsBClose");
        }
        bool asked = false;
        QPointer<QWidget> watch(w);
        dialogs->whileOpen = [&](const ScriptedDialogs::Shown& shown) {
            if (shown.kind != u"message" || asked)
                return;
            asked = true;
            closeMeanwhile(w, closeButton);
        };
        QTest::mouseClick(del, Qt::LeftButton);
        QVERIFY(asked);
        QTRY_VERIFY(!watch);                     // destroyed once the question was answered
        QCOMPARE(dialogs->messages().size(), 1); // the question, nothing after it
        QCOMPARE(m_folder->column(table, table == u"tblUser" ? "UserName" : "id").size(),
                 rowsBefore);
    }

    // A plain message, not a question: 保存 refused (the number is taken) while the window
    // is closed and its typing dropped. The handler goes on with its window, which is
    // destroyed once the message is gone; nothing is written.
    void refusalMessageOutlivesItsWindow() {
        ScopedScriptedDialogs dialogs;
        m_main->runCommand(QStringLiteral("mnu_AddFolder"));
        auto* entry = child<FrmProduct>(m_main.get());
        QVERIFY(entry);
        QTest::mouseClick(PartOf<QPushButton>(PartOf<UsrBar>(entry, "usrBar1"), "IsBAddNew"),
                          Qt::LeftButton);
        PartOf<UsrText>(entry, "UsrText1")->setText(QStringLiteral("1001")); // taken
        PartOf<UsrText>(entry, "UsrText5")->setText(QStringLiteral("雪纺"));
        PartOf<UsrText>(entry, "UsrText3")->setText(QStringLiteral("b.jpg"));
        PartOf<QComboBox>(entry, "ComClass")->setEditText(QStringLiteral("棉"));
        QPointer<QWidget> watch(entry);
        bool closing = false;
        dialogs->whileOpen = [&](const ScriptedDialogs::Shown& shown) {
            if (closing || !shown.text.startsWith(QStringLiteral("新增编号信息重复")))
                return;
            closing = true;
            dialogs->messageAnswers = {7}; // the close question: drop the typing
            closeMeanwhile(entry,
                           PartOf<QPushButton>(PartOf<UsrBar>(entry, "usrBar1"), "IsBClose"));
        };
        QTest::mouseClick(PartOf<UsrBar>(entry, "usrBar1")->IsBSave(), Qt::LeftButton);
        QVERIFY(closing);
        QTRY_VERIFY(!watch);
        QCOMPARE(m_folder->column(QStringLiteral("tblProduct"), QStringLiteral("编号")),
                 QStringList{"1001"});
    }

    // 导入图片's file dialog chosen after the window was closed: nothing is copied or set.
    void fileDialogOutlivesItsWindow() {
        ScopedScriptedDialogs dialogs;
        m_main->runCommand(QStringLiteral("mnu_AddFolder"));
        auto* entry = child<FrmProduct>(m_main.get());
        QVERIFY(entry);
        const QString picture = m_folder->folder() + QStringLiteral("/elsewhere.jpg");
        {
            QFile f(picture);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("jpeg");
        }
        dialogs->fileAnswers = {picture};
        QPointer<QWidget> watch(entry);
        dialogs->whileOpen = [&](const ScriptedDialogs::Shown&) {
            closeMeanwhile(entry,
                           PartOf<QPushButton>(PartOf<UsrBar>(entry, "usrBar1"), "IsBClose"));
        };
        QTest::mouseClick(PartOf<QPushButton>(entry, "cmdImportPicture"), Qt::LeftButton);
        QTRY_VERIFY(!watch);
        QVERIFY(dialogs->messages().isEmpty());
        QVERIFY(!QFile::exists(m_folder->folder() + QStringLiteral("/tu/elsewhere.jpg")));
    }

    // The message after 更新 is still open when the window is closed.
    void messageAfterUpdateOutlivesItsWindow() {
        ScopedScriptedDialogs dialogs;
        m_main->runCommand(QStringLiteral("tblZWXN"));
        auto* performance = child<FrmTblPerformance>(m_main.get());
        QVERIFY(performance);
        PartOf<QPushButton>(performance, "cmdEdit")->click();
        retype(performance->txtFields(2), QStringLiteral("7"));
        QPointer<QWidget> watch(performance);
        dialogs->whileOpen = [&](const ScriptedDialogs::Shown&) {
            performance->parentWidget()->close(); // the sub-window's frame
            QTRY_VERIFY(!performance->isVisible());
        };
        PartOf<QPushButton>(performance, "cmdUpdate")->click();
        QTRY_VERIFY(!watch);
        QCOMPARE(dialogs->messages(), QStringList{"提交成功,必须输入对应的规格"});
        QCOMPARE(m_folder->column(QStringLiteral("tbl织物性能"), QStringLiteral("F-1")),
                 QStringList{"7"});
    }

    // The performance window goes while its 规格 window runs modally: the modal window
    // goes with it, once.
    void modalChildOutlivesItsOpener() {
        ScopedScriptedDialogs dialogs;
        m_main->runCommand(QStringLiteral("tblZWXN"));
        auto* performance = child<FrmTblPerformance>(m_main.get());
        QVERIFY(performance);
        QPointer<QWidget> watch(performance);
        bool shown = false;
        QTimer::singleShot(0, this, [&] {
            shown = qobject_cast<FrmTblParticulars*>(QApplication::activeModalWidget());
            pressByAccessibility(performance->cmdClose());
            QTRY_VERIFY(!watch);
        });
        PartOf<QPushButton>(performance, "Command1")->click();
        QVERIFY(shown);
    }
};

QTEST_MAIN(TestClosedWhileAsking)
#include "tst_closedwhileasking.moc"
