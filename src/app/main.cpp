#include "app/frmfirststart.h"
#include "app/frmlogin.h"
#include "data/currentdb.h"
#include "forms/corenotices.h"
#include "forms/formhelpers.h"
#include "forms/windowsupport.h"
#include "platform/qtdialogs.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {
// The windows are designed in the Song face, which Linux does not have under that name:
// the shipped fontconfig file maps it. It lies where ShippedFilesDir() looks (…/share/
// orlevan beside the bin folder, else the program folder); fontconfig reads
// FONTCONFIG_FILE when it first starts, so this runs before the application object exists.
void useShippedFontMapping() {
    if (std::getenv("FONTCONFIG_FILE"))
        return;
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec)
        return;
    const std::filesystem::path folder = exe.parent_path();
    for (const std::filesystem::path& conf :
         {folder.parent_path() / "share" / "orlevan" / "fonts.conf", folder / "fonts.conf"}) {
        if (std::filesystem::exists(conf, ec)) {
            setenv("FONTCONFIG_FILE", conf.c_str(), 1);
            return;
        }
    }
}

// For the start-up benchmark (bench/bench_startup): with ORLEVAN_STOP_AT_FIRST_PAINT set,
// the program stops itself (SIGSTOP) as soon as window has been painted, so the benchmark
// takes the time and reads what is mapped, and quits when it is continued.
class StopAtFirstPaint : public QObject {
public:
    explicit StopAtFirstPaint(QWidget* window) : QObject(window) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            // After the paint event is done and the window's picture handed on.
            QTimer::singleShot(0, this, [] {
                std::raise(SIGSTOP);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_painted = false;
};
} // namespace

int main(int argc, char** argv) {
    useShippedFontMapping();
    QApplication app(argc, argv);
    // Qt took the C library's locale from the environment: numbers written with the C
    // library (libxlsxwriter's cells, among others) keep '.' whatever the desktop's
    // language, and libpq's own texts, by which a lost server is told, stay in English.
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_MESSAGES, "C");
    QApplication::setApplicationName(QStringLiteral("Orlevan"));
    QApplication::setQuitOnLastWindowClosed(true);
    QApplication::setFont(QFont(QStringLiteral("宋体"), 9));
    // The icon of the menu entry where it is installed, else the login window's key.
    QApplication::setWindowIcon(
        InstalledProgramIcon(QCoreApplication::applicationDirPath(),
                             QIcon(ShippedPng(QStringLiteral(":/images/key.png")))));
    SetDialogs(std::make_unique<QtDialogs>());
    // What the core reports is shown: a settings file that cannot be written (a box), the
    // wait for another program's lock (the busy cursor).
    InstallCoreNotices();
    // Every window within the screen's available area, at any scale.
    KeepWindowsOnScreen();

    // Qt's own texts (file dialog, context menus, standard buttons) in Chinese, like the
    // rest of the program; without the translations package they stay in English.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    // The database is opened here, before the login, and only here is the user asked about
    // it: the first-start offer when none is found, a server's password, the location.
    std::unique_ptr<clsCurrentDb> db = OpenDatabaseAtStart();
    if (!db)
        return 0;

    // The login window is the rest of the start-up; on success it makes the workspace and
    // opens the main window on it.
    auto* login = new FrmLogin(std::move(db));
    login->setAttribute(Qt::WA_DeleteOnClose);
    if (std::getenv("ORLEVAN_STOP_AT_FIRST_PAINT"))
        new StopAtFirstPaint(login);
    login->show();
    return app.exec();
}
