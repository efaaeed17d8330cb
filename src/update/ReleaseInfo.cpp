/*
 * Parses, writes, signs and checks the upgrade information file. Parse stops at the first problem:
 * shape, format tag, date, each file's name, URL, size and digest, colliding names, then signature
 * length. So it returns only a fully shaped record and leaves the signature to Verify. Sign and
 * Verify both build their message with CanonicalForm, so any change there changes which signatures
 * match. The key helpers work on the 32-byte Ed25519 seed.
 */
#include "update/ReleaseInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <nettle/eddsa.h>

namespace quillon {

namespace {

// Always returns false; error may be null.
bool Fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

const uint8_t* BytesOf(const QByteArray& a)
{
    return reinterpret_cast<const uint8_t*>(a.constData());
}

} // namespace

bool IsValidReleaseFileName(const QString& name)
{
    // A part starts and ends with a letter, digit, '_' or '-', with up to 253 characters that may
    // also include '.' between them. That gives 1 to 255 characters; a one-character part matches
    // the first class alone.
    static const QRegularExpression part(
        QStringLiteral("^[A-Za-z0-9_-]([A-Za-z0-9._-]{0,253}[A-Za-z0-9_-])?$"));
    // Windows opens a device for these names, with any extension.
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    // ".old" is refused in any case. The 1024 limit counts QString characters.
    if (name.isEmpty() || name.size() > 1024 || name.endsWith(QLatin1String(".old"), Qt::CaseInsensitive))
        return false;
    // split keeps empty parts, so a leading, trailing or doubled '/' yields an empty part, which
    // fails the pattern.
    const QStringList parts = name.split(QLatin1Char('/'));
    if (parts.size() > 8)
        return false;
    for (const QString& p : parts) {
        // "nul.txt" and "Com1" are refused, while "console" passes because a device name must be
        // followed by '.' or nothing.
        if (!part.match(p).hasMatch() || device.match(p).hasMatch())
            return false;
    }
    return true;
}

bool ReleaseNamesCollide(const QString& a, const QString& b)
{
    // The added '/' makes "platforms" collide with "Platforms/q.dll" but not with "platformsx".
    // Equal names collide because each is a prefix of the other.
    const QString x = a.toLower() + QLatin1Char('/');
    const QString y = b.toLower() + QLatin1Char('/');
    return x.startsWith(y) || y.startsWith(x);
}

QDate ParseVersionDate(const QString& text)
{
    // The pattern enforces the digit counts; fromString then returns an invalid date for
    // impossible ones such as 02/30/2024.
    static const QRegularExpression pattern(QStringLiteral("^\\d\\d/\\d\\d/\\d\\d\\d\\d$"));
    if (!pattern.match(text).hasMatch())
        return {};
    return QDate::fromString(text, QStringLiteral("MM/dd/yyyy"));
}

std::optional<ReleaseInfo> ReleaseInfo::Parse(const QByteArray& json, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        Fail(error, QStringLiteral("not a JSON object"));
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    // A missing tag reads as an empty string, which never equals Format.
    if (root.value(QStringLiteral("format")).toString() != QLatin1String(Format)) {
        Fail(error, QStringLiteral("unknown format"));
        return std::nullopt;
    }
    ReleaseInfo info;
    info.versionDate = root.value(QStringLiteral("versionDate")).toString();
    if (!ParseVersionDate(info.versionDate).isValid()) {
        Fail(error, QStringLiteral("bad version date"));
        return std::nullopt;
    }
    const QJsonArray files = root.value(QStringLiteral("files")).toArray();
    if (files.isEmpty()) {
        Fail(error, QStringLiteral("no files"));
        return std::nullopt;
    }
    for (const QJsonValue& v : files) {
        const QJsonObject o = v.toObject();
        ReleaseFile f;
        f.name = o.value(QStringLiteral("name")).toString();
        f.url = o.value(QStringLiteral("url")).toString();
        // A missing or non-numeric size becomes -1, which the check below rejects.
        const double size = o.value(QStringLiteral("size")).toDouble(-1);
        // fromHex skips characters that are not hex digits, so the length of the source text is
        // checked below as well as the 32 decoded bytes.
        f.sha256 = QByteArray::fromHex(o.value(QStringLiteral("sha256")).toString().toLatin1());
        if (!IsValidReleaseFileName(f.name)) {
            Fail(error, QStringLiteral("unsafe file name \"%1\"").arg(f.name));
            return std::nullopt;
        }
        // The range is checked before the cast, so qint64(size) cannot overflow. The equality test
        // rejects fractions such as 12.5. Exactly 2^31 bytes is allowed.
        if (f.url.isEmpty() || size < 0 || size > double(MaxReleaseFileSize) ||
            size != double(qint64(size)) || f.sha256.size() != 32 ||
            o.value(QStringLiteral("sha256")).toString().size() != 64) {
            Fail(error, QStringLiteral("bad file entry"));
            return std::nullopt;
        }
        // Each entry is compared with every earlier one, so two names that differ only in case, or
        // that nest, fail the whole file.
        for (const ReleaseFile& earlier : info.files) {
            if (ReleaseNamesCollide(earlier.name, f.name)) {
                Fail(error, QStringLiteral("file listed twice: \"%1\" and \"%2\"").arg(earlier.name, f.name));
                return std::nullopt;
            }
        }
        f.size = qint64(size);
        info.files.append(f);
    }
    const QString sigHex = root.value(QStringLiteral("signature")).toString();
    info.signature = QByteArray::fromHex(sigHex.toLatin1());
    // The file needs both 128 hex characters and 64 decoded bytes.
    if (sigHex.size() != 2 * ED25519_SIGNATURE_SIZE || info.signature.size() != ED25519_SIGNATURE_SIZE) {
        Fail(error, QStringLiteral("bad signature field"));
        return std::nullopt;
    }
    return info;
}

QByteArray ReleaseInfo::ToJson() const
{
    QJsonArray files;
    for (const ReleaseFile& f : this->files) {
        files.append(QJsonObject{{QStringLiteral("name"), f.name},
                                 {QStringLiteral("url"), f.url},
                                 {QStringLiteral("size"), double(f.size)},
                                 {QStringLiteral("sha256"), QString::fromLatin1(f.sha256.toHex())}});
    }
    const QJsonObject root{{QStringLiteral("format"), QLatin1String(Format)},
                           {QStringLiteral("versionDate"), versionDate},
                           {QStringLiteral("files"), files},
                           {QStringLiteral("signature"), QString::fromLatin1(signature.toHex())}};
    // Sizes are written as JSON doubles, exact for values below 2^53, so Parse reads back the same
    // integers.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QByteArray ReleaseInfo::CanonicalForm() const
{
    // sha256 is written in lower-case hex, the same in Sign and Verify.
    QByteArray out = QByteArray(Format) + '\n' + versionDate.toUtf8() + '\n';
    for (const ReleaseFile& f : files)
        out += f.name.toUtf8() + '\n' + QByteArray::number(f.size) + '\n' + f.sha256.toHex() + '\n';
    return out;
}

bool ReleaseInfo::Verify(const QByteArray& publicKey) const
{
    // Wrong lengths are refused before nettle reads any bytes.
    if (publicKey.size() != ED25519_KEY_SIZE || signature.size() != ED25519_SIGNATURE_SIZE)
        return false;
    const QByteArray message = CanonicalForm();
    return ed25519_sha512_verify(BytesOf(publicKey), size_t(message.size()), BytesOf(message),
                                 BytesOf(signature)) == 1;
}

void ReleaseInfo::Sign(const QByteArray& privateKey)
{
    // A seed of the wrong size gives an empty key; the signature is then cleared, so Verify fails
    // afterwards.
    const QByteArray pub = Ed25519PublicKey(privateKey);
    if (pub.isEmpty()) {
        signature.clear();
        return;
    }
    const QByteArray message = CanonicalForm();
    // Sized first because nettle writes straight into the buffer.
    signature.resize(ED25519_SIGNATURE_SIZE);
    ed25519_sha512_sign(BytesOf(pub), BytesOf(privateKey), size_t(message.size()), BytesOf(message),
                        reinterpret_cast<uint8_t*>(signature.data()));
}

QByteArray Ed25519PublicKey(const QByteArray& privateKey)
{
    if (privateKey.size() != ED25519_KEY_SIZE)
        return {};
    QByteArray pub(ED25519_KEY_SIZE, Qt::Uninitialized);
    ed25519_sha512_public_key(reinterpret_cast<uint8_t*>(pub.data()), BytesOf(privateKey));
    return pub;
}

Ed25519KeyPair GenerateEd25519KeyPair()
{
    // QRandomGenerator::system() draws from the operating system's
    // cryptographic source.
    QByteArray seed(ED25519_KEY_SIZE, Qt::Uninitialized);
    // Eight 32-bit words fill the 32 seed bytes.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(seed.data()), ED25519_KEY_SIZE / 4);
    return {seed, Ed25519PublicKey(seed)};
}

} // namespace quillon
