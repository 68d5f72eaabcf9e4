#include "app/frmlogin.h"
#include "platform/qtdialogs.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {
// The windows are designed in the Song face, which Linux does not have under that name:
// the fontconfig file beside the program maps it. Fontconfig reads FONTCONFIG_FILE when
// it first starts, so this runs before the application object exists.
void useShippedFontMapping() {
    if (std::getenv("FONTCONFIG_FILE"))
        return;
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec)
        return;
    const std::filesystem::path conf = exe.parent_path() / "fonts.conf";
    if (std::filesystem::exists(conf, ec))
        setenv("FONTCONFIG_FILE", conf.c_str(), 1);
}
} // namespace

int main(int argc, char** argv) {
    useShippedFontMapping();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orlevan"));
    QApplication::setQuitOnLastWindowClosed(true);
    QApplication::setFont(QFont(QStringLiteral("宋体"), 9));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/key.png")));
    SetDialogs(std::make_unique<QtDialogs>());

    // Qt's own texts (file dialog, context menus, standard buttons) in Chinese, like the
    // rest of the program; without the translations package they stay in English.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    // The login window is the whole start-up; it opens the main window on success.
    auto* login = new FrmLogin;
    login->setAttribute(Qt::WA_DeleteOnClose);
    login->show();
    return app.exec();
}
