// How well text stands out in a picture of a widget: the largest difference in
// lightness between any pixel and the picture's most frequent colour (its
// background). Pale text on a pale background scores low.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

namespace quillon::test {

// The most frequent colour of an area of a picture.
inline QColor backgroundOf(const QImage& picture, const QRect& area)
{
    const QImage image = picture.copy(area).convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int most = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int n = ++counts[image.pixel(x, y)];
            if (n > most) {
                most = n;
                best = image.pixel(x, y);
            }
        }
    return QColor(best);
}

inline int textContrast(const QImage& picture, const QRect& area)
{
    const QImage image = picture.copy(area).convertToFormat(QImage::Format_RGB32);
    const int base = backgroundOf(image, image.rect()).lightness();
    int contrast = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            contrast = qMax(contrast, qAbs(QColor(image.pixel(x, y)).lightness() - base));
    return contrast;
}

} // namespace quillon::test
