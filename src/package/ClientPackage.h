// The tunnel client package the program carries: opening it from its wrapped
// form and extracting one of the two frp client builds.
#pragma once

#include "package/ObjectDataManager.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace quillon {

inline constexpr char kClientPackageResource[] = ":/FRPClientPackage";
inline constexpr char kClientPackageDir64[] = "/frp64";
inline constexpr char kClientPackageDir86[] = "/frp86";
inline constexpr char kClientPackageItem[] = "frpc.exe";

// Unwraps the package into memory and opens it read-only with item ID 0. The
// unwrap result is not examined: a damaged package opens as far as its bytes
// allow, and IsOpened()/ErrorNo() tell the outcome. unwrapped (optional)
// receives whether the unwrap delivered the announced size.
std::unique_ptr<TObjectDataManagerOfCache> OpenClientPackage(const char* wrapped, qint64 size,
                                                             bool* unwrapped = nullptr);
std::unique_ptr<TObjectDataManagerOfCache> OpenClientPackage(const QByteArray& wrapped,
                                                             bool* unwrapped = nullptr);

// The package built into the executable as a Qt resource. A build without the
// resource yields a package that did not open.
std::unique_ptr<TObjectDataManagerOfCache>
OpenEmbeddedClientPackage(const QString& resource = QString::fromLatin1(kClientPackageResource));

// Bytes of the 64-bit ("/frp64") or 32-bit ("/frp86") client "frpc.exe";
// empty when the item is missing, empty or cannot be read in full.
QByteArray ExtractClient(TObjectDataManager& package, bool x64);

// The client for a tunnel start, and nothing else kept: the package (a
// resource path or a file) is unwrapped, the client copied out, the unwrapped
// container freed and the resource's pages given back
// (ReleaseClientPackagePages) before this returns. The real clients make the
// unwrapped package some 30 MB, which a tray program that runs for months
// must not carry between starts. Empty as ExtractClient.
QByteArray ReadClientAndRelease(bool x64,
                                const QString& package = QString::fromLatin1(kClientPackageResource));

// Gives back the pages of an uncompressed resource that the program maps from
// its own file (ReleaseMappedPages); 0 for any other package.
qint64 ReleaseClientPackagePages(const QString& resource = QString::fromLatin1(kClientPackageResource));

// Drops the pages wholly inside [data, data + size) from this process, where
// doing so cannot change what the range reads: only pages present and backed
// by a file (or shared memory) go, so they come back from the file unchanged
// when read again; pages of the heap or written copies of file pages stay.
// Returns the number of bytes dropped. Linux only; elsewhere 0.
qint64 ReleaseMappedPages(const void* data, qint64 size);

} // namespace quillon
