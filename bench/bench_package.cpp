// Client package speed, each compared with its plain counterpart in the same
// run:
//  - unwrap and open a package holding two items of about 6 MB against a
//    plain zlib inflate of the same stream (goal: within 1.5x);
//  - extract one 6 MB item through TItemStream against a memcpy of the same
//    bytes (goal: within 3x);
//  - copy the same item stored in 4 KB blocks through TItemStream in 4 KB
//    pieces, the way a stream copy reads (goal: within 3x of the memcpy too:
//    the cost of a piece must not grow with the number of blocks before it).
#include "package/ClientPackage.h"
#include "package/DecompressSizedStream.h"
#include "package/ItemStream.h"
#include "package/ObjectDataWriter.h"

#include <QList>
#include <QRandomGenerator>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <cstring>
#include <zlib.h>

using namespace quillon;

namespace {

// Executable-like bytes: stretches of noise between recurring code-like runs,
// so the stream compresses about as well as a real client does (2x to 3x).
QByteArray ExecutableLike(qsizetype size, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray out;
    out.reserve(size);
    QList<QByteArray> motifs;
    for (int i = 0; i < 64; ++i) {
        QByteArray m(16 + int(gen.bounded(48)), Qt::Uninitialized);
        for (char& c : m)
            c = char(gen.bounded(256));
        motifs.append(m);
    }
    while (out.size() < size) {
        if (gen.bounded(3) == 0) {
            const int n = 8 + int(gen.bounded(40));
            for (int i = 0; i < n; ++i)
                out.append(char(gen.bounded(256)));
        } else {
            out.append(motifs[gen.bounded(int(motifs.size()))]);
        }
    }
    out.truncate(size);
    return out;
}

struct Data
{
    QByteArray item64 = ExecutableLike(6427136, 64);
    QByteArray item86 = ExecutableLike(5565440, 86);
    QByteArray wrapped;
    qint64 containerSize = 0;
    QByteArray wrappedSmallBlocks; // item64 as "/blocks/frpc.exe" in 4 KB blocks
    Data()
    {
        ObjectDataWriter w;
        w.AddItem("/frp86", "frpc.exe", item86);
        w.AddItem("/frp64", "frpc.exe", item64);
        containerSize = w.Container().size();
        wrapped = w.Wrapped();
        ObjectDataWriter small;
        small.AddItem("/blocks", "frpc.exe", item64, kPiece);
        wrappedSmallBlocks = small.Wrapped(1);
    }
    static constexpr qint64 kPiece = 4096;
};

const Data& Shared()
{
    static const Data d;
    return d;
}

void BM_UnwrapAndOpenPackage(benchmark::State& state)
{
    const Data& d = Shared();
    for (auto _ : state) {
        auto package = OpenClientPackage(d.wrapped);
        if (!package->IsOpened())
            state.SkipWithError("package did not open");
        benchmark::DoNotOptimize(package.get());
    }
    state.SetBytesProcessed(state.iterations() * d.containerSize);
}

void BM_PlainZlibInflate(benchmark::State& state)
{
    const Data& d = Shared();
    for (auto _ : state) {
        QByteArray out(qsizetype(d.containerSize), Qt::Uninitialized);
        uLongf len = uLongf(out.size());
        if (uncompress(reinterpret_cast<Bytef*>(out.data()), &len,
                       reinterpret_cast<const Bytef*>(d.wrapped.constData() + 8),
                       uLong(d.wrapped.size() - 8)) != Z_OK)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * d.containerSize);
}

void BM_ExtractItemThroughItemStream(benchmark::State& state)
{
    const Data& d = Shared();
    auto package = OpenClientPackage(d.wrapped);
    QByteArray out(d.item64.size(), Qt::Uninitialized);
    for (auto _ : state) {
        TItemStream item(*package, "/frp64", "frpc.exe");
        const qint64 size = item.GetSize();
        if (item.Read(out.data(), size) != size)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(out.data());
    }
    if (out != d.item64)
        state.SkipWithError("wrong bytes");
    state.SetBytesProcessed(state.iterations() * d.item64.size());
}

void BM_ReadSmallBlocksInPieces(benchmark::State& state)
{
    const Data& d = Shared();
    auto package = OpenClientPackage(d.wrappedSmallBlocks);
    QByteArray out(d.item64.size(), Qt::Uninitialized);
    for (auto _ : state) {
        TItemStream item(*package, "/blocks", "frpc.exe");
        qint64 at = 0;
        for (qint64 n; (n = item.Read(out.data() + at, Data::kPiece)) > 0;)
            at += n;
        if (at != d.item64.size())
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(out.data());
    }
    if (out != d.item64)
        state.SkipWithError("wrong bytes");
    state.SetBytesProcessed(state.iterations() * d.item64.size());
}

void BM_MemcpySameBytes(benchmark::State& state)
{
    const Data& d = Shared();
    QByteArray out(d.item64.size(), Qt::Uninitialized);
    for (auto _ : state) {
        std::memcpy(out.data(), d.item64.constData(), size_t(d.item64.size()));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * d.item64.size());
}

} // namespace

BENCHMARK(BM_UnwrapAndOpenPackage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainZlibInflate)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ExtractItemThroughItemStream)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadSmallBlocksInPieces)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
