// Writes the program's icon as a Windows icon file (.ico) for the build's
// resource script: one picture per size Windows asks for (16 to 256 px),
// drawn at that size. Sizes below 256 are stored as 32-bit bitmaps, which
// every icon reader understands; 256 as PNG, as Windows itself stores it.
//
// usage: quillon-icon OUT.ico
#include "app/AppIconArt.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <cstdio>
#include <vector>

namespace {

void Put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void Put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// A device-independent bitmap as icon files hold it: the header gives twice
// the height (colour rows, then the 1-bit mask), rows run bottom-up.
QByteArray Bitmap(const QImage& image)
{
    const int size = image.width();
    QByteArray out;
    Put32(out, 40);
    Put32(out, size);
    Put32(out, size * 2);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0); // BI_RGB
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = size - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < size; ++x)
            Put32(out, row[x]); // 0xAARRGGBB little-endian: B, G, R, A
    }
    // The mask: rows of 1-bit pixels padded to 32 bits; a set bit is
    // transparent, for readers that ignore the alpha channel.
    const int mask_row = ((size + 31) / 32) * 4;
    for (int y = size - 1; y >= 0; --y) {
        QByteArray row(mask_row, '\0');
        for (int x = 0; x < size; ++x) {
            if (qAlpha(argb.pixel(x, y)) == 0)
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        }
        out.append(row);
    }
    return out;
}

QByteArray Png(const QImage& image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillon-icon OUT.ico\n");
        return 2;
    }
    const std::vector<int> sizes{16, 20, 24, 32, 40, 48, 64, 128, 256};
    std::vector<QByteArray> pictures;
    for (int size : sizes) {
        const QImage image = quillon::AppIconImage(size);
        pictures.push_back(size >= 256 ? Png(image) : Bitmap(image));
        if (pictures.back().isEmpty()) {
            std::fprintf(stderr, "quillon-icon: cannot encode the %d px picture\n", size);
            return 1;
        }
    }
    QByteArray out;
    Put16(out, 0);
    Put16(out, 1); // icon
    Put16(out, static_cast<quint16>(sizes.size()));
    quint32 offset = 6 + 16 * static_cast<quint32>(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int size = sizes[i];
        out.append(static_cast<char>(size >= 256 ? 0 : size)); // 0 means 256
        out.append(static_cast<char>(size >= 256 ? 0 : size));
        out.append('\0'); // no palette
        out.append('\0');
        Put16(out, 1);  // planes
        Put16(out, 32); // bits per pixel
        Put32(out, static_cast<quint32>(pictures[i].size()));
        Put32(out, offset);
        offset += static_cast<quint32>(pictures[i].size());
    }
    for (const QByteArray& p : pictures)
        out.append(p);
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.flush()) {
        std::fprintf(stderr, "quillon-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
