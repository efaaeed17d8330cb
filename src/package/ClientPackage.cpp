#include "package/ClientPackage.h"

#include "package/DecompressSizedStream.h"
#include "package/ItemStream.h"

#include <QFile>
#include <QResource>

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

} // namespace quillon
