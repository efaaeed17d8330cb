// Helpers shared by the fuzz targets: splitting one input into the several
// arguments a function under test takes, and a check that stops the run the
// way a crash would, so a broken promise becomes a finding with its input.
#pragma once

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace quillon::fuzz {

// The first parts - 1 lines of the input, then the rest (which may hold
// further line breaks); missing parts are empty.
inline QList<QByteArray> SplitInput(const std::uint8_t* data, std::size_t size, int parts)
{
    QByteArray rest(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<QByteArray> out;
    while (out.size() + 1 < parts) {
        const qsizetype nl = rest.indexOf('\n');
        if (nl < 0)
            break;
        out.append(rest.left(nl));
        rest.remove(0, nl + 1);
    }
    out.append(rest);
    while (out.size() < parts)
        out.append(QByteArray());
    return out;
}

// The seed of the key that signs the seed corpus' release files; the release
// target checks signatures against its public half.
inline QByteArray ReleaseKeySeed()
{
    return QByteArray(32, 'k');
}

// Joins parts with line breaks: the inverse of SplitInput, for the seed maker.
inline QByteArray JoinInput(const QList<QByteArray>& parts)
{
    return parts.join('\n');
}

} // namespace quillon::fuzz

#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                    \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)
