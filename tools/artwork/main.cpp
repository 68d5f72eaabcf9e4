// orlevan-artwork OUTDIR: draws the pictures the package ships, at build time, from the
// same code as the program: the two standard seam images (OUTDIR/share/orlevan) and the
// program's icon in the hicolor theme's sizes (OUTDIR/share/icons/hicolor/NxN/apps).

#include "data/demodata.h"
#include "platform/dberror.h"
#include "setup/demoimages.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <cstdio>

namespace {

constexpr int IconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
const char* const IconName = "org.orlevan.Orlevan.png";

// A swatch of indigo cloth with its weave showing, a seam of white stitches across it
// and a needle at the seam's end; drawn on a 256-unit canvas and scaled to size.
QImage drawIcon(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);

    QPainterPath swatch;
    swatch.addRoundedRect(QRectF(20, 20, 216, 216), 36, 36);
    p.fillPath(swatch, QColor(0x2F, 0x4B, 0x8A));
    p.setClipPath(swatch);
    if (size >= 32) {
        QPen thread(QColor(0x3D, 0x5E, 0xA6), 6);
        p.setPen(thread);
        for (int x = 28; x < 236; x += 16)
            p.drawLine(QPointF(x, 20), QPointF(x, 236));
        thread.setColor(QColor(0x26, 0x3E, 0x74));
        p.setPen(thread);
        for (int y = 36; y < 236; y += 16)
            p.drawLine(QPointF(20, y), QPointF(236, y));
    }
    p.setClipping(false);

    QPen stitch(QColor(0xF5, 0xF1, 0xE6), 14, Qt::SolidLine, Qt::RoundCap);
    p.setPen(stitch);
    for (int k = 0; k < 5; ++k) {
        const double x = 52 + k * 34;
        p.drawLine(QPointF(x, 204 - (x - 52) * 0.8), QPointF(x + 18, 204 - (x + 18 - 52) * 0.8));
    }
    // the needle, with its eye
    QPen steel(QColor(0xD9, 0xDE, 0xE6), 10, Qt::SolidLine, Qt::RoundCap);
    p.setPen(steel);
    p.drawLine(QPointF(196, 84), QPointF(232, 40));
    p.setPen(QPen(QColor(0x2F, 0x4B, 0x8A), 3));
    p.drawLine(QPointF(222, 52), QPointF(228, 45));
    return img;
}

void save(const QImage& img, const QString& path) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !img.save(path))
        throw DbError(QStringLiteral("cannot write %1").arg(path));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: orlevan-artwork OUTDIR\n", stderr);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    try {
        const QString shared = out.filePath(QStringLiteral("share/orlevan"));
        QDir().mkpath(shared);
        for (const DemoImage& image : StandardSeamImages())
            DrawDemoImage(image, QDir(shared).filePath(image.fileName));
        for (int size : IconSizes)
            save(drawIcon(size), out.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2")
                                                  .arg(size)
                                                  .arg(QLatin1String(IconName))));
    } catch (const DbError& e) {
        std::fprintf(stderr, "orlevan-artwork: %s\n", e.text().toUtf8().constData());
        return 1;
    }
    return 0;
}
