#include "app/frmfirststart.h"

#include "app/frmnewadmin.h"
#include "data/backend.h"
#include "data/currentdb.h"
#include "data/datafolder.h"
#include "data/dberrortext.h"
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
#include <QSqlError>
#include <QSqlQuery>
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

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Throws DbError with the reason the opened database cannot be this program's: the
// opening's own message, or that it has no user table. A file another program holds
// locked right now is taken as it is: the login meets the lock in its turn.
void checkUsable(const clsCurrentDb& db) {
    const QSqlDatabase connection = db.database(); // throws the opening's own message
    if (connection.tables().contains(QStringLiteral("tblUser"), Qt::CaseInsensitive))
        return;
    QSqlQuery probe(connection);
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) &&
        IsDbLocked(probe.lastError()))
        return;
    throw DbError(QStringLiteral("其中没有用户表,不是本程序的数据库。"));
}

// Why the opened database cannot be used, empty when it can.
QString problemWith(const clsCurrentDb& db) {
    try {
        checkUsable(db);
    } catch (const DbError& e) {
        return e.text();
    }
    return {};
}

// Opens path, or throws DbError with the reason it cannot be used.
std::unique_ptr<clsCurrentDb> usableDatabase(const QString& path) {
    auto db = std::make_unique<clsCurrentDb>(path);
    try {
        checkUsable(*db);
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("无法使用数据库 %1:%2").arg(native(path), e.text()));
    }
    return db;
}

// The location question as before: GetDbPath tries a server, asks, remembers the answer;
// an empty answer ends the program.
std::unique_ptr<clsCurrentDb> askedDatabase() {
    const QString location = GetDbPath();
    if (location.isEmpty())
        return nullptr;
    return std::make_unique<clsCurrentDb>(location);
}

// What the offer says first: what became of the database it looked for.
QString introduction(const QString& problemWithWords) {
    const QString problem = SentenceOf(problemWithWords);
    const QString where =
        QStringLiteral("新建的数据库存放在数据文件夹\n%1").arg(native(newDatabasePath()));
    const QString folderProblem = DataFolderProblem();
    if (!folderProblem.isEmpty())
        return (problem.isEmpty() ? QStringLiteral("没有找到数据库。") : problem) +
               QStringLiteral("\n\n") + folderProblem + QStringLiteral("\n\n请选择:");
    if (problem.isEmpty())
        return QStringLiteral("没有找到数据库。请选择:\n\n") + where;
    return problem + QStringLiteral("\n\n请选择:\n\n") + where;
}

} // namespace

FrmFirstStart::FrmFirstStart(QWidget* parent) : FrmFirstStart(QString(), parent) {}

FrmFirstStart::FrmFirstStart(const QString& problem, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmFirstStart"));
    setWindowTitle(QStringLiteral("Orlevan - 选择数据库"));

    m_lblIntro = new QLabel(this);
    m_lblIntro->setObjectName(QStringLiteral("lblIntro"));
    m_lblIntro->setWordWrap(true);
    m_lblIntro->setText(introduction(problem));
    // The database's own words, for whoever asks for them.
    m_lblIntro->setToolTip(EngineWordsOf(problem));

    m_cmdOpen = choice(this, QStringLiteral("cmdOpen"), QStringLiteral("打开已有数据库(&O)..."));
    m_cmdEmpty = choice(this, QStringLiteral("cmdEmpty"), QStringLiteral("新建空数据库(&E)"));
    m_cmdDemo = choice(this, QStringLiteral("cmdDemo"), QStringLiteral("新建演示数据库(&D)"));
    m_cmdType = choice(this, QStringLiteral("cmdType"), QStringLiteral("输入数据库位置(&L)..."));
    m_cmdCancel = choice(this, QStringLiteral("cmdCancel"), QStringLiteral("取消"));

    connect(m_cmdOpen, &QPushButton::clicked, this, &FrmFirstStart::openExisting);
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

FrmFirstStart::~FrmFirstStart() = default;

std::unique_ptr<clsCurrentDb> FrmFirstStart::takeDatabase() {
    return std::move(m_chosen);
}

void FrmFirstStart::openExisting() {
    Guarded([this] {
        const QPointer<FrmFirstStart> self(this);
        const QString file = Dialogs().openFile(QStringLiteral("打开已有数据库"),
                                                QStringLiteral("数据库 (*.db);;所有文件 (*)"));
        if (!self || file.isEmpty())
            return;
        m_chosen = usableDatabase(file);
        // The next start finds it without asking.
        WriteIni(QStringLiteral("DataBaseFilePath"), QFileInfo(file).absoluteFilePath());
        accept();
    });
}

void FrmFirstStart::createNew(bool demo) {
    Guarded([this, demo] {
        const QPointer<FrmFirstStart> self(this);
        // A data folder that cannot be made takes no database: say why, not what follows.
        if (const QString folderProblem = DataFolderProblem(); !folderProblem.isEmpty())
            throw DbError(folderProblem);
        NewDatabase request;
        request.path = newDatabasePath();
        request.demo = demo;
        CheckNewDatabasePath(request.path);

        FrmNewAdmin ask(this);
        if (ask.exec() != QDialog::Accepted || !self)
            return;
        request.adminPassword = ask.password();
        {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            struct RestoreCursor {
                ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
            } restore;
            CreateNewDatabase(request);
        }
        m_chosen = usableDatabase(request.path);
        ShowMsg(QStringLiteral("已新建数据库 %1。\n请以用户 admin 和刚才设置的密码登陆。")
                    .arg(QDir::toNativeSeparators(request.path)),
                64);
        if (self)
            accept();
    });
}

void FrmFirstStart::typeLocation() {
    // Set before accept, because the caller reads it as soon as exec returns.
    m_wantsToType = true;
    accept();
}

std::unique_ptr<clsCurrentDb> OpenDatabaseAtStart() {
    // What the login would open is tried first: a file that cannot be used is named, with
    // the reason, and the offer follows instead of a login that cannot succeed.
    QString problem;
    const QString found = FindDbPath();
    if (!found.isEmpty()) {
        if (!DbBackend::ForLocation(found).isFile())
            return askedDatabase(); // a server may ask for a password
        // Opened once: the connection that shows it can be used is the login's.
        auto db = std::make_unique<clsCurrentDb>(found);
        const QString why = problemWith(*db);
        if (why.isEmpty())
            return db;
        db.reset(); // closed before the offer, which may open or replace the file
        problem = WithEngineWords(
            QStringLiteral("数据库 %1 无法使用:%2").arg(native(found), SentenceOf(why)),
            EngineWordsOf(why));
    } else if (const QString remembered = RememberedDbPath(); !remembered.isEmpty()) {
        problem = QStringLiteral("上次使用的数据库 %1 已不存在(文件可能已被移动、改名或删除)。")
                      .arg(native(remembered));
    }
    FrmFirstStart offer(problem);
    if (offer.exec() != QDialog::Accepted) {
        Dialogs().endProgram(0);
        return nullptr;
    }
    if (!offer.wantsToType())
        return offer.takeDatabase();
    return askedDatabase();
}
