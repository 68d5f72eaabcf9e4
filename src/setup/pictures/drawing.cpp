#include "setup/picturemodule.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

// A fixed noise value in [-1, 1] for a pixel: the pictures come out the same each time.
double noise(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFFu) / 32767.5 - 1.0;
}

int clampByte(double v) {
    return std::clamp(static_cast<int>(std::lround(v)), 0, 255);
}

QRgb shade(unsigned rgb, double brightness) {
    const double r = (rgb >> 16) & 0xFF;
    const double g = (rgb >> 8) & 0xFF;
    const double b = rgb & 0xFF;
    return qRgb(clampByte(r * brightness), clampByte(g * brightness), clampByte(b * brightness));
}

// Whether the warp lies on top at warp end i, pick j.
bool warpUp(int weave, int i, int j) {
    switch (weave) {
    case 1: // 2/2 twill: the floats step one end per pick
        return ((i + j) % 4 + 4) % 4 < 2;
    case 2: // five-end warp satin with a move of two
        return (2 * i + j) % 5 != 0;
    default: // plain
        return (i + j) % 2 == 0;
    }
}

// A close-up photograph of a woven fabric: yarns as rounded bands, warp floats running
// down, weft floats across, each yarn a little uneven.
QImage drawFabric(const DemoImage& d) {
    const int width = 480, height = 360, cell = 8;
    QImage img(width, height, QImage::Format_RGB32);
    const std::uint32_t seed = std::uint32_t(d.warpColour) ^ (std::uint32_t(d.weave) << 24);
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        const int j = y / cell;
        const double v = (y % cell + 0.5) / cell; // across a weft yarn
        for (int x = 0; x < width; ++x) {
            const int i = x / cell;
            const double u = (x % cell + 0.5) / cell; // across a warp yarn
            const bool up = warpUp(d.weave, i, j);
            // Rounded yarn: darker at its edges; the float dips where it goes under.
            const double across = up ? u : v;
            const double along = up ? v : u;
            double b = 0.62 + 0.38 * std::sin(Pi * across);
            b *= 0.9 + 0.1 * std::sin(Pi * along);
            const double yarn = up ? noise(i, 0, seed) : noise(0, j, seed + 1);
            b *= 1.0 + 0.06 * yarn + 0.05 * noise(x, y, seed + 2);
            line[x] = shade(up ? d.warpColour : d.weftColour, b);
        }
    }
    return img;
}

// Vertical offset of a puckered seam line at x.
double seamWave(double x, double amplitude, double wavelength, double phase) {
    return amplitude * std::sin(2 * Pi * x / wavelength + phase);
}

// A strip of fabric with one or two seams across it; pucker (0 smooth … 1 severe) sets
// how strongly the fabric ripples beside the stitches.
void drawSeamStrip(QImage& img, const QRect& area, double pucker, bool doubleSeam,
                   std::uint32_t seed) {
    const unsigned cloth = 0xB8C4D0;
    const double wavelength = 46.0 - 14.0 * pucker;
    const double ripple = 0.30 * pucker;       // brightness swing of the ripples
    const double reach = 14.0 + 46.0 * pucker; // how far the ripples spread from a seam
    const double gap = 22.0;
    const double mid = area.center().y();
    std::vector<double> seams;
    if (doubleSeam)
        seams = {mid - gap / 2, mid + gap / 2};
    else
        seams = {mid};

    for (int y = area.top(); y <= area.bottom(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            // fine plain weave
            const int i = x / 3, j = y / 3;
            double b = (i + j) % 2 == 0 ? 0.97 : 0.90;
            b += 0.03 * noise(x, y, seed);
            double d = 1e9;
            for (double s : seams)
                d = std::min(d, std::abs(y - s));
            const double fade = std::exp(-(d / reach) * (d / reach));
            // the ripples lean away from the seam on both sides
            const double phase = 0.08 * d + 0.7 * std::sin(0.021 * x + (seed % 13));
            b += ripple * fade * std::sin(2 * Pi * x / wavelength + phase);
            line[x] = shade(cloth, b);
        }
    }

    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(area);
    QPen thread(QColor(0x30, 0x34, 0x48), 2.2, Qt::SolidLine, Qt::RoundCap);
    p.setPen(thread);
    const double amplitude = 0.5 + 4.0 * pucker;
    const double stitch = 9.0;
    for (std::size_t k = 0; k < seams.size(); ++k) {
        const double phase = k * 1.3;
        for (double x = area.left() + 4; x + stitch * 0.7 < area.right(); x += stitch) {
            const double x2 = x + stitch * 0.65;
            p.drawLine(QPointF(x, seams[k] + seamWave(x, amplitude, wavelength, phase)),
                       QPointF(x2, seams[k] + seamWave(x2, amplitude, wavelength, phase)));
        }
    }
}

QImage drawSeam(const DemoImage& d) {
    QImage img(480, 240, QImage::Format_RGB32);
    std::uint32_t seed = 0;
    for (QChar c : d.fileName)
        seed = seed * 131u + c.unicode();
    drawSeamStrip(img, img.rect(), d.pucker, d.doubleSeam, seed);
    return img;
}

// The five standard grades, top to bottom from grade 1 (severe pucker) to grade 5
// (smooth). The grade is marked at the left by as many dots. Sized to be seen whole in
// the subjective grading window's standard box (473 x 513 pixels with its frame).
QImage drawStandards(const DemoImage& d) {
    const int width = 468, strip = 94, margin = 6, mark = 36;
    const int height = 5 * strip + 6 * margin;
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (int g = 1; g <= 5; ++g) {
        const int top = margin + (g - 1) * (strip + margin);
        const QRect area(mark, top, width - mark - margin, strip);
        drawSeamStrip(img, area, (5 - g) / 4.0, d.doubleSeam, 97u * g + (d.doubleSeam ? 7 : 0));
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x30, 0x34, 0x48));
        for (int k = 0; k < g; ++k)
            p.drawEllipse(QPointF(mark / 2.0, top + 12 + k * 17.5), 5, 5);
    }
    return img;
}

} // namespace

bool OrlevanDrawDemoImage(const DemoImage* image, const QString* path) {
    QImage img;
    switch (image->kind) {
    case DemoImage::Kind::Fabric:
        img = drawFabric(*image);
        break;
    case DemoImage::Kind::Seam:
        img = drawSeam(*image);
        break;
    case DemoImage::Kind::StandardSeams:
        img = drawStandards(*image);
        break;
    }
    return img.save(*path, "JPG", 90);
}
