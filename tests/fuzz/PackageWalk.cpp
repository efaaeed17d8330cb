#include "PackageWalk.h"

#include "FuzzSupport.h"
#include "package/ClientPackage.h"
#include "package/ItemStream.h"

#include <QStringList>
#include <limits>
#include <vector>

namespace quillon::fuzz {

namespace {

// A container can describe a field tree far larger than itself (fields that
// list each other); the walk stops after this many listings so one input
// stays cheap.
constexpr int kListingBudget = 64;
constexpr int kMaxDepth = 6;

void ReadItem(TObjectDataManager& package, const QString& path, const QString& name)
{
    TItemStream stream(package, path, name);
    // A damaged item record may announce a negative size; no read gets
    // anything from it. The same bounds the readers apply before they
    // allocate.
    const qint64 size = stream.GetSize();
    if (size < 0 || size > package.ContainerSize())
        return;
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qint64 got = 0;
    // Small pieces cross block boundaries at every position.
    while (got < size) {
        const qint64 n = stream.Read(bytes.data() + got, qMin<qint64>(7, size - got));
        if (n <= 0)
            break;
        FUZZ_CHECK(n <= size - got);
        got += n;
    }
    const qint64 seeks[] = {0, size / 2, size, size - 1, size + 1, -1};
    for (qint64 to : seeks) {
        const qint64 at = stream.Seek(to, TItemStream::Origin::Beginning);
        // A damaged chain may put the position past the recorded size, never below 0.
        FUZZ_CHECK(at >= 0);
        char byte = 0;
        stream.Read(&byte, 1);
    }
    const qint64 far = std::numeric_limits<qint64>::max();
    stream.Seek(far, TItemStream::Origin::Current);
    stream.Seek(-far, TItemStream::Origin::End);
    stream.Seek(far, TItemStream::Origin::End);
    // The stream refuses writes on a read-only package.
    FUZZ_CHECK(stream.Write("x", 1) == 0);
}

void WalkField(TObjectDataManager& package, const QString& path, int depth, int& budget)
{
    if (depth > kMaxDepth || --budget < 0)
        return;
    std::vector<THeader> headers;
    if (!package.GetFieldHeaders(path, headers))
        return;
    for (const QString& pattern :
         {QStringLiteral("*"), QStringLiteral("frp?.exe"), QStringLiteral("*.*"), QStringLiteral("F*")}) {
        TItem found;
        package.ItemFind(path, pattern, found);
        package.ItemExists(path, pattern);
    }
    for (const THeader& h : headers) {
        if (h.ID == objectdata::kFieldID) {
            WalkField(package, path + QLatin1Char('/') + h.Name, depth + 1, budget);
        } else if (h.ID == objectdata::kItemID) {
            TItem item;
            if (package.GetItemAt(h.CurrentHeader, item))
                ReadItem(package, path, h.Name);
        }
    }
}

} // namespace

void WalkPackage(TObjectDataManager& package)
{
    if (!package.IsOpened())
        return;
    int budget = kListingBudget;
    WalkField(package, QStringLiteral("/"), 0, budget);
    for (const QString& root : {QStringLiteral("/Field"), QStringLiteral("\\User\\\\"), QStringLiteral("//")})
        WalkField(package, root, kMaxDepth, budget);
    ExtractClient(package, true);
    ExtractClient(package, false);
}

} // namespace quillon::fuzz
