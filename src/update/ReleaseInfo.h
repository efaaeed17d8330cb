// The upgrade information file: which release is offered (its version date)
// and which files make it up, signed by the operator's release key.
//
// JSON, UTF-8:
//   {
//     "format": "quillon-release-1",
//     "versionDate": "MM/DD/YYYY",
//     "files": [ { "name": "quillon", "url": "http://host/files/quillon",
//                  "size": 123456, "sha256": "<64 hex digits>" }, ... ],
//     "signature": "<128 hex digits: Ed25519 over canonicalForm()>"
//   }
//
// The signature covers the format tag, the version date and, per file, its
// name, size and SHA-256 (see canonicalForm). The URL is left out on purpose:
// a mirror may move the files, but cannot change what they are.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace quillon {

struct ReleaseFile
{
    QString name; // path below the program folder, parts joined by '/'
    QString url;  // absolute, or relative to the information file's address
    qint64 size = 0;
    QByteArray sha256; // 32 raw bytes
};

struct ReleaseInfo
{
    static constexpr const char* Format = "quillon-release-1";
    // Ceiling for the information file and for any single release file.
    static constexpr qint64 MaxInfoFileSize = 1 << 20;
    static constexpr qint64 MaxReleaseFileSize = qint64(1) << 31;

    QString versionDate;
    QList<ReleaseFile> files;
    QByteArray signature; // 64 raw bytes

    // Parses and validates the shape (date, names, sizes, digests); the
    // signature is checked separately by verify(). On failure returns nothing
    // and puts the reason into *error.
    static std::optional<ReleaseInfo> Parse(const QByteArray& json, QString* error = nullptr);
    QByteArray ToJson() const;

    // The bytes the signature covers: "quillon-release-1\n" + versionDate +
    // "\n", then per file name + "\n" + size in decimal + "\n" + lower-case hex
    // SHA-256 + "\n". Names and dates cannot hold a line break, so the form is
    // unambiguous.
    QByteArray CanonicalForm() const;

    // True when signature is a valid Ed25519 signature of canonicalForm() under
    // publicKey (32 raw bytes).
    bool Verify(const QByteArray& publicKey) const;
    // Signs with privateKey (the 32-byte Ed25519 seed).
    void Sign(const QByteArray& privateKey);
};

// A release file name: a path below the program folder ("quillon.exe",
// "platforms/qwindows.dll") of parts joined by '/', each 1 to 255 characters
// of letters, digits, '.', '_', '-', neither starting nor ending with '.', and
// none a name Windows reserves for a device (CON, NUL, COM1, ...); at most
// 1024 characters and 8 parts. So no absolute path, drive letter, "..",
// backslash or alternate data stream (':') can point outside the folder. A
// name ending in ".old" is refused too: that is where the upgrade moves the
// file it replaces.
bool IsValidReleaseFileName(const QString& name);

// Whether two release names would land on the same file, or one in the
// other's place as a folder, on a file system that ignores case: "a.dll" and
// "A.DLL", or "platforms" and "Platforms/q.dll".
bool ReleaseNamesCollide(const QString& a, const QString& b);

// "MM/DD/YYYY" with a two-digit month and day, as the settings file keeps it;
// an invalid date for anything else.
QDate ParseVersionDate(const QString& text);

struct Ed25519KeyPair
{
    QByteArray privateKey; // 32-byte seed
    QByteArray publicKey;  // 32 bytes
};
// A fresh key pair from the system's random source.
Ed25519KeyPair GenerateEd25519KeyPair();
// The public key of a 32-byte seed; empty for a seed of the wrong size.
QByteArray Ed25519PublicKey(const QByteArray& privateKey);

} // namespace quillon
