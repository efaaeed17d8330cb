#include "package/ClientPackage.h"

#include "package/DecompressSizedStream.h"
#include "package/ItemStream.h"

#include <QFile>
#include <QResource>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#endif

namespace quillon {

std::unique_ptr<TObjectDataManagerOfCache> OpenClientPackage(const char* wrapped, qint64 size,
                                                             bool* unwrapped)
{
    auto* container = new TMemoryStream64;
    const bool ok = DecompressSizedStream(wrapped, size, *container);
    if (unwrapped)
        *unwrapped = ok;
    container->SetPosition(0);
    // The package owns the container stream from here on.
    return TObjectDataManagerOfCache::CreateAsStream(container, QString(), 0, true, false, true);
}

std::unique_ptr<TObjectDataManagerOfCache> OpenClientPackage(const QByteArray& wrapped, bool* unwrapped)
{
    return OpenClientPackage(wrapped.constData(), wrapped.size(), unwrapped);
}

std::unique_ptr<TObjectDataManagerOfCache> OpenEmbeddedClientPackage(const QString& resource)
{
    // An uncompressed resource is read in place, without a copy.
    const QResource res(resource);
    if (res.isValid() && res.compressionAlgorithm() == QResource::NoCompression && res.data())
        return OpenClientPackage(reinterpret_cast<const char*>(res.data()), res.size());
    QFile file(resource);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    return OpenClientPackage(bytes);
}

QByteArray ExtractClient(TObjectDataManager& package, bool x64)
{
    TItemStream item(package, QString::fromLatin1(x64 ? kClientPackageDir64 : kClientPackageDir86),
                     QString::fromLatin1(kClientPackageItem));
    const qint64 size = item.GetSize();
    // No item can hold more bytes than the container: a larger size is a
    // damaged record and must not drive an allocation.
    if (size <= 0 || size > package.ContainerSize())
        return {};
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (item.Read(bytes.data(), size) != size)
        return {};
    return bytes;
}

QByteArray ReadClientAndRelease(bool x64, const QString& package)
{
    QByteArray client;
    {
        const std::unique_ptr<TObjectDataManagerOfCache> opened = OpenEmbeddedClientPackage(package);
        client = ExtractClient(*opened, x64);
    }
    ReleaseClientPackagePages(package);
    return client;
}

qint64 ReleaseClientPackagePages(const QString& resource)
{
    const QResource res(resource);
    if (!res.isValid() || res.compressionAlgorithm() != QResource::NoCompression || !res.data())
        return 0;
    return ReleaseMappedPages(res.data(), res.size());
}

// The package library stays free of the platform layer (Qt Core and zlib
// only), so this one system call is kept here, for Linux alone.
qint64 ReleaseMappedPages(const void* data, qint64 size)
{
#ifdef Q_OS_LINUX
    if (!data || size <= 0)
        return 0;
    const quintptr page = quintptr(::sysconf(_SC_PAGESIZE));
    const quintptr begin = (quintptr(data) + page - 1) & ~(page - 1);
    const quintptr end = (quintptr(data) + quintptr(size)) & ~(page - 1);
    if (end <= begin)
        return 0;
    // One 64-bit entry per page: bit 63 present, bit 61 a page of a file or
    // of shared memory. A page without bit 61 is anonymous (the heap, or a
    // file page somebody wrote to): dropping it would read back zeros or the
    // unwritten file, so it stays.
    const std::size_t pages = (end - begin) / page;
    std::vector<quint64> entries(pages);
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const std::size_t bytes = pages * sizeof(quint64);
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t n = ::pread(fd, reinterpret_cast<char*>(entries.data()) + got, bytes - got,
                                  off_t(begin / page * sizeof(quint64) + got));
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    ::close(fd);
    if (got != bytes)
        return 0;
    constexpr quint64 Present = quint64(1) << 63;
    constexpr quint64 FileOrShared = quint64(1) << 61;
    qint64 released = 0;
    std::size_t i = 0;
    while (i < pages) {
        if ((entries[i] & (Present | FileOrShared)) != (Present | FileOrShared)) {
            ++i;
            continue;
        }
        std::size_t run = i + 1;
        while (run < pages && (entries[run] & (Present | FileOrShared)) == (Present | FileOrShared))
            ++run;
        const std::size_t length = (run - i) * page;
        if (::madvise(reinterpret_cast<void*>(begin + i * page), length, MADV_DONTNEED) == 0)
            released += qint64(length);
        i = run;
    }
    return released;
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
    return 0;
#endif
}

} // namespace quillon
