// A library loaded on the first call of one of its functions: what the user is told when
// it is not installed or lacks the function, that the next call tries again, and that a
// function found is the library's own.

#include "platform/dberror.h"
#include "platform/lazylibrary.h"

#include <QTest>

class TestLazyLibrary : public QObject {
    Q_OBJECT

private slots:
    void missingLibraryIsNamedWithItsPackage_data();
    void missingLibraryIsNamedWithItsPackage();
    void missingFunctionIsNamed();
    void functionIsTheLibrarys();
};

namespace {
QString failureOf(LazyLibrary& library, const char* function) {
    try {
        library.function(function);
    } catch (const DbError& e) {
        return e.text();
    }
    return QString();
}
} // namespace

void TestLazyLibrary::missingLibraryIsNamedWithItsPackage_data() {
    QTest::addColumn<QByteArray>("what");
    QTest::addColumn<QString>("opening");
    // A name in Latin letters stands apart from the sentence; a Chinese one does not.
    QTest::newRow("Latin name") << QByteArray("Orlevan 示例库")
                                << QStringLiteral(
                                       "无法载入 Orlevan 示例库 liborlevan-absent.so.7:");
    QTest::newRow("Chinese name") << QByteArray("示例库")
                                  << QStringLiteral("无法载入示例库 liborlevan-absent.so.7:");
}

void TestLazyLibrary::missingLibraryIsNamedWithItsPackage() {
    QFETCH(QByteArray, what);
    QFETCH(QString, opening);
    LazyLibrary library("liborlevan-absent.so.7", what.constData(), "orlevan-absent7");
    const QString closing = QStringLiteral("。请安装 orlevan-absent7。");
    // Asked again, it tries again and says the loader's reason again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString message = failureOf(library, "absent_function");
        QVERIFY2(message.startsWith(opening), qPrintable(message));
        QVERIFY2(message.endsWith(QStringLiteral("。请安装 orlevan-absent7。")),
                 qPrintable(message));
        const QString reason = message.mid(opening.size()).chopped(16);
        QVERIFY2(reason.contains(QStringLiteral("liborlevan-absent.so.7")), qPrintable(message));
    }
}

void TestLazyLibrary::missingFunctionIsNamed() {
    LazyLibrary library("libz.so.1", "zlib 压缩库", "zlib1g");
    QCOMPARE(failureOf(library, "orlevan_absent_function"),
             QStringLiteral("zlib 压缩库 libz.so.1 缺少 orlevan_absent_function"));
}

void TestLazyLibrary::functionIsTheLibrarys() {
    LazyLibrary library("libz.so.1", "zlib 压缩库", "zlib1g");
    using Version = const char* (*)();
    const auto version = reinterpret_cast<Version>(library.function("zlibVersion"));
    QVERIFY(version);
    QVERIFY(QByteArray(version()).startsWith("1."));
    QCOMPARE(library.function("zlibVersion"), reinterpret_cast<void*>(version));
}

QTEST_MAIN(TestLazyLibrary)
#include "tst_lazylibrary.moc"
