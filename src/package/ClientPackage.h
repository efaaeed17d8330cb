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

} // namespace quillon
