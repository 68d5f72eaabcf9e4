/*
 * Gets the program a current database when the start finds none. ChooseDatabaseAtFirstStart shows
 * the dialog if FindDbPath comes back empty, and the dialog's handlers open, create or postpone.
 * Opening and creating both pass through useDatabase before accept, so an accepted dialog means
 * that the current database is set. The exception is typeLocation, which just leaves a flag, and
 * the caller then asks for the path. A DbError thrown in a handler skips accept, so the offer is
 * not taken as answered.
 */
#include "app/frmfirststart.h"

#include "app/frmnewadmin.h"
#include "data/currentdb.h"
#include "data/datafolder.h"
#include "data/ini.h"
#include "forms/dblocation.h"
#include "platform/dberror.h"
#include "platform/dialogs.h"
#include "platform/errorguard.h"
#include "setup/newdatabase.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSqlDatabase>
#include <QVBoxLayout>
#include <memory>

namespace {

QPushButton* choice(QWidget* parent, const QString& name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false); // Enter picks nothing on its own
    b->setMinimumHeight(30);
    return b;
}

// The name is appended as it is, so DataDir() has to end with a separator.
QString newDatabasePath() {
    return DataDir() + QStringLiteral("Data.db");
}

// Opens path as the current database, or throws DbError with the reason it cannot be.
void useDatabase(const QString& path) {
    // Held locally until both checks have passed: if either throws, this object is destroyed and
    // the current database stays what it was.
    auto db = std::make_unique<clsCurrentDb>(path);
    const QSqlDatabase connection = db->database(); // throws the opening's own message
    // A file may open without trouble and still belong to another program; the user table tells
    // them apart, whatever the case of its name.
    if (!connection.tables().contains(QStringLiteral("tblUser"), Qt::CaseInsensitive))
        throw DbError(QStringLiteral("“%1”不是本程序的数据库(其中没有用户表)")
                          .arg(QDir::toNativeSeparators(path)));
    SetCurrentDb(std::move(db));
}

} // namespace

FrmFirstStart::FrmFirstStart(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmFirstStart"));
    setWindowTitle(QStringLiteral("Orlevan - 选择数据库"));

    m_lblIntro = new QLabel(this);
    m_lblIntro->setObjectName(QStringLiteral("lblIntro"));
    m_lblIntro->setWordWrap(true);
    m_lblIntro->setText(
        QStringLiteral("没有找到数据库。请选择:\n\n新建的数据库存放在数据文件夹\n%1")
            .arg(QDir::toNativeSeparators(newDatabasePath())));

    m_cmdOpen = choice(this, QStringLiteral("cmdOpen"), QStringLiteral("打开已有数据库(&O)..."));
    m_cmdEmpty = choice(this, QStringLiteral("cmdEmpty"), QStringLiteral("新建空数据库(&E)"));
    m_cmdDemo = choice(this, QStringLiteral("cmdDemo"), QStringLiteral("新建演示数据库(&D)"));
    m_cmdType = choice(this, QStringLiteral("cmdType"), QStringLiteral("输入数据库位置(&L)..."));
    m_cmdCancel = choice(this, QStringLiteral("cmdCancel"), QStringLiteral("取消"));

    connect(m_cmdOpen, &QPushButton::clicked, this, &FrmFirstStart::openExisting);
    // Both buttons share createNew; the flag decides whether the demonstration data is requested.
    connect(m_cmdEmpty, &QPushButton::clicked, this, [this] { createNew(false); });
    connect(m_cmdDemo, &QPushButton::clicked, this, [this] { createNew(true); });
    connect(m_cmdType, &QPushButton::clicked, this, &FrmFirstStart::typeLocation);
    connect(m_cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_lblIntro);
    layout->addSpacing(6);
    for (QPushButton* b : {m_cmdOpen, m_cmdEmpty, m_cmdDemo, m_cmdType})
        layout->addWidget(b);
    layout->addSpacing(6);
    layout->addWidget(m_cmdCancel);
    setMinimumWidth(380);
}

void FrmFirstStart::openExisting() {
    Guarded([this] {
        // The file dialog runs its own event loop, in which this window may be destroyed. The
        // pointer then turns null, and no member may be touched after that.
        const QPointer<FrmFirstStart> self(this);
        const QString file = Dialogs().openFile(QStringLiteral("打开已有数据库"),
                                                QStringLiteral("数据库 (*.db);;所有文件 (*)"));
        if (!self || file.isEmpty())
            return;
        // Comes before the path is written, so a file that is refused is not remembered.
        useDatabase(file);
        // The next start finds it without asking.
        WriteIni(QStringLiteral("DataBaseFilePath"), QFileInfo(file).absoluteFilePath());
        accept();
    });
}

void FrmFirstStart::createNew(bool demo) {
    Guarded([this, demo] {
        const QPointer<FrmFirstStart> self(this);
        NewDatabase request;
        request.path = newDatabasePath();
        request.demo = demo;
        // Checked before the password is asked, so that a refused path does not cost the user the
        // typing.
        CheckNewDatabasePath(request.path);

        FrmNewAdmin ask(this);
        if (ask.exec() != QDialog::Accepted || !self)
            return;
        request.adminPassword = ask.password();
        {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // The destructor restores the cursor even if the creation throws. The enclosing block
            // ends before the message below, which therefore appears with the normal cursor.
            struct RestoreCursor {
                ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
            } restore;
            CreateNewDatabase(request);
        }
        // The new file passes the same check as an existing one. Unlike openExisting, this method
        // writes no path to the settings.
        useDatabase(request.path);
        ShowMsg(QStringLiteral("已新建数据库 %1。\n请以用户 admin 和刚才设置的密码登陆。")
                    .arg(QDir::toNativeSeparators(request.path)),
                64);
        // The message has run an event loop too, so the window is checked once more.
        if (self)
            accept();
    });
}

void FrmFirstStart::typeLocation() {
    // Set before accept, because the caller reads it as soon as exec returns.
    m_wantsToType = true;
    accept();
}

bool ChooseDatabaseAtFirstStart() {
    if (!FindDbPath().isEmpty())
        return true;
    FrmFirstStart offer;
    // Closing the window by its title bar counts as cancelling too. The return after endProgram
    // tells the caller not to go on to the login.
    if (offer.exec() != QDialog::Accepted) {
        Dialogs().endProgram(0);
        return false;
    }
    // Accepted without the flag means that useDatabase has already succeeded, so nothing is left
    // to do.
    if (!offer.wantsToType())
        return true;
    // The question as before: GetDbPath asks, remembers the answer, and an empty answer
    // ends the program.
    SetCurrentDb(std::make_unique<clsCurrentDb>(GetDbPath()));
    // An empty path means that the location question was cancelled, and the caller gets false as
    // for a cancelled offer.
    return !CurrentDb().path().isEmpty();
}
