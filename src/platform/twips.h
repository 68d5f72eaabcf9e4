#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <cmath>

// Designed positions and sizes are in twips: 1440 per inch, 15 per pixel at 96 dpi.
constexpr int TwipsPerPixel = 15;
constexpr int twips(int t) {
    return (t + TwipsPerPixel / 2) / TwipsPerPixel;
}
constexpr int toTwips(int px) {
    return px * TwipsPerPixel;
}
inline QRect twipsRect(int left, int top, int width, int height) {
    return QRect(twips(left), twips(top), twips(width), twips(height));
}
inline QSize twipsSize(int width, int height) {
    return QSize(twips(width), twips(height));
}
