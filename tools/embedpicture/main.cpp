// Build time only: decodes the program's PNG pictures that its start shows (the login
// window's key) into a header of pixels, so the program shows them without reading a
// PNG: the first PNG read of a process costs more than the rest of the window's setup
// (the image reader's first use). Decoded with Qt's own PNG reader, as the program would,
// and kept in the format a picture on screen is made of.
//
//   orlevan-embedpicture OUTPUT.h RESOURCE=FILE.png ...

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <cstdio>

int main(int argc, char** argv) {
    // No window: the offscreen platform is enough to read images.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: orlevan-embedpicture OUTPUT.h RESOURCE=FILE.png ...\n");
        return 2;
    }
    QByteArray out;
    out += "// Generated at build time by orlevan-embedpicture: do not edit.\n"
           "#pragma once\n\n#include <cstdint>\n\n";
    QByteArray table;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const qsizetype eq = args[i].indexOf(u'=');
        if (eq <= 0) {
            std::fprintf(stderr, "orlevan-embedpicture: not RESOURCE=FILE: %s\n",
                         qPrintable(args[i]));
            return 2;
        }
        const QString resource = args[i].left(eq);
        const QString file = args[i].mid(eq + 1);
        QImageReader reader(file, "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) {
            std::fprintf(stderr, "orlevan-embedpicture: cannot read %s: %s\n", qPrintable(file),
                         qPrintable(reader.errorString()));
            return 1;
        }
        const QByteArray name = "decodedPicture" + QByteArray::number(i);
        out += "inline constexpr std::uint32_t " + name + "[] = {";
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                out += (x % 8 == 0 ? "\n    0x" : " 0x") +
                       QByteArray::number(line[x], 16).rightJustified(8, '0') + ',';
        }
        out += "\n};\n\n";
        table += "    {\"" + resource.toUtf8() + "\", " + QByteArray::number(image.width()) + ", " +
                 QByteArray::number(image.height()) + ", " + name + "},\n";
    }
    out += "// A picture of the resources, decoded: its resource path, size, pixels\n"
           "// (QImage::Format_ARGB32_Premultiplied, rows one after another).\n"
           "struct DecodedPicture {\n    const char* resource;\n    int width;\n    int height;\n"
           "    const std::uint32_t* pixels;\n};\n\n"
           "inline constexpr DecodedPicture DecodedPictures[] = {\n" +
           table + "};\n";
    QSaveFile header(args[0]);
    if (!header.open(QIODevice::WriteOnly) || header.write(out) != out.size() || !header.commit()) {
        std::fprintf(stderr, "orlevan-embedpicture: cannot write %s\n", qPrintable(args[0]));
        return 1;
    }
    return 0;
}
