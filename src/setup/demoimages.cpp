#include "setup/demoimages.h"

#include "platform/dberror.h"
#include "setup/picturemodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>
#include <mutex>

namespace {

// Where the module is, relative to the folder of the running program (set by the build).
constexpr char PictureModulePath[] = ORLEVAN_PICTURE_MODULE;

// The module beside the running program's own folder, loaded once and kept loaded (Qt Gui
// is not unloaded safely); nothing from the environment or the command line picks it.
DrawDemoImageFunction drawFunction() {
    static std::once_flag once;
    static DrawDemoImageFunction function = nullptr;
    static QString failure;
    std::call_once(once, [] {
        if (!QCoreApplication::instance()) { // no program folder to look in
            failure = QStringLiteral("无法载入绘图模块:程序尚未启动");
            return;
        }
        const QString module = QFileInfo(QDir(QCoreApplication::applicationDirPath())
                                             .filePath(QLatin1String(PictureModulePath)))
                                   .absoluteFilePath();
        void* handle = dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle)
            function = reinterpret_cast<DrawDemoImageFunction>(dlsym(handle, DrawDemoImageSymbol));
        if (function)
            return;
        const char* reason = dlerror();
        failure = QStringLiteral("无法载入绘图模块 %1:%2")
                      .arg(QDir::toNativeSeparators(module),
                           QString::fromLocal8Bit(reason ? reason : "?"));
        if (handle)
            dlclose(handle);
    });
    if (!function)
        throw DbError(failure);
    return function;
}

} // namespace

void DrawDemoImage(const DemoImage& image, const QString& path) {
    if (!drawFunction()(&image, &path))
        throw DbError(QStringLiteral("无法写入图片 %1").arg(QDir::toNativeSeparators(path)));
}
