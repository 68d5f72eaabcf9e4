#include "platform/lazylibrary.h"

#include "platform/dberror.h"

#include <QString>
#include <dlfcn.h>

namespace {

// The library's name for the user inside a Chinese sentence: a name that begins in Latin
// letters stands apart from the words before it.
QString spaced(const char* what) {
    const QString name = QString::fromUtf8(what);
    return !name.isEmpty() && name.front().unicode() < 0x80 ? QLatin1Char(' ') + name : name;
}

} // namespace

void* LazyLibrary::handle() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_handle)
        return m_handle;
    // Kept loaded from then on; a failure is tried again on the next call, so installing
    // the package helps without a restart.
    m_handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* reason = dlerror();
        throw DbError(QStringLiteral("无法载入%1 %2:%3。请安装 %4。")
                          .arg(spaced(m_what), QString::fromLatin1(m_soname),
                               QString::fromLocal8Bit(reason ? reason : "?"),
                               QString::fromLatin1(m_package)));
    }
    return m_handle;
}

void* LazyLibrary::function(const char* name) {
    void* f = dlsym(handle(), name);
    if (!f)
        throw DbError(QStringLiteral("%1 %2 缺少 %3")
                          .arg(QString::fromUtf8(m_what), QString::fromLatin1(m_soname),
                               QString::fromLatin1(name)));
    return f;
}
