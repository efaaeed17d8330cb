/*
 * Inflates the sized wrapper straight into the target's byte buffer, growing the buffer in steps
 * instead of trusting the announced size, and builds the same wrapper from a container with zlib's
 * compress2. The stream overload forwards its remaining bytes to the pointer overload and then
 * moves the source to its end, whatever the outcome.
 */
#include "package/DecompressSizedStream.h"

#include <QtEndian>
#include <climits>
#include <cstring>
#include <zlib.h>

namespace quillon {

namespace {

// The announced size comes from outside: never allocate it up front beyond
// what is plausible, so a forged size cannot exhaust memory before the
// stream proves it holds that much.
constexpr qint64 kInitialCap = qint64(1) << 20;

} // namespace

bool DecompressSizedStream(const char* data, qint64 size, TMemoryStream64& target)
{
    if (size < 8)
        return false;
    const qint64 announced = qFromLittleEndian<qint64>(data);
    if (announced <= 0)
        return false;

    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit(&zs) != Z_OK)
        return false;

    const qint64 base = target.Size();
    qint64 produced = 0;
    // Capacity doubles up to the announced size: an announced 5 MiB gives capacities of 1, 2, 4
    // and then 5 MiB.
    qint64 capacity = qMin(announced, kInitialCap);
    target.SetPosition(base);
    QByteArray& out = target.Buffer();
    out.resize(qsizetype(base + capacity));

    const unsigned char* in = reinterpret_cast<const unsigned char*>(data) + 8;
    qint64 inLeft = size - 8;
    bool ok = true;
    while (produced < announced) {
        if (produced == capacity) {
            capacity = qMin(announced, capacity * 2);
            out.resize(qsizetype(base + capacity));
        }
        if (zs.avail_in == 0) {
            if (inLeft == 0) {
                ok = false; // the stream ended before the announced size
                break;
            }
            // avail_in is a 32-bit uInt, so larger inputs are fed in pieces of at most UINT_MAX
            // bytes.
            const qint64 chunk = qMin<qint64>(inLeft, UINT_MAX);
            zs.next_in = const_cast<unsigned char*>(in);
            zs.avail_in = uInt(chunk);
            in += chunk;
            inLeft -= chunk;
        }
        zs.next_out = reinterpret_cast<unsigned char*>(out.data() + base + produced);
        zs.avail_out = uInt(qMin<qint64>(capacity - produced, UINT_MAX));
        const uInt before = zs.avail_out;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        produced += before - zs.avail_out;
        if (rc == Z_STREAM_END) {
            // A stream that ends short of the announced size fails; any bytes after the zlib
            // stream's end are never looked at.
            ok = produced == announced;
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            ok = false;
            break;
        }
        // Z_BUF_ERROR with both input and output space left means inflate cannot move on; with
        // either one empty, the loop refills the input or grows the output instead.
        if (rc == Z_BUF_ERROR && zs.avail_in != 0 && zs.avail_out != 0) {
            ok = false; // no progress possible
            break;
        }
    }
    inflateEnd(&zs);
    // The buffer is cut back to what was inflated, so a failed unwrap leaves only the partial
    // container after base.
    out.resize(qsizetype(base + produced));
    target.SetPosition(base + produced);
    return ok && produced == announced;
}

bool DecompressSizedStream(TMemoryStream64& source, TMemoryStream64& target)
{
    const qint64 pos = source.Position();
    if (pos < 0 || pos >= source.Size())
        return false;
    const bool ok = DecompressSizedStream(source.Memory() + pos, source.Size() - pos, target);
    source.SetPosition(source.Size());
    return ok;
}

QByteArray CompressSizedStream(const QByteArray& container, int level)
{
    uLongf bound = compressBound(uLong(container.size()));
    // compressBound is the worst case for the zlib stream; the buffer is shrunk to the real length
    // once compress2 reports it.
    QByteArray out(qsizetype(8 + bound), Qt::Uninitialized);
    qToLittleEndian<qint64>(container.size(), out.data());
    if (compress2(reinterpret_cast<Bytef*>(out.data() + 8), &bound,
                  reinterpret_cast<const Bytef*>(container.constData()), uLong(container.size()),
                  level) != Z_OK)
        return {};
    out.resize(qsizetype(8 + bound));
    return out;
}

} // namespace quillon
