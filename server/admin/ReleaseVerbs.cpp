/*
 * Implements the release verbs: GenKey makes an Ed25519 key pair, stores the private key as hex in
 * a new owner-only file and prints the public key, and SignRelease reads that file back as a
 * 32-byte seed. SignRelease hashes each release file with SHA-256, builds the file list, signs it
 * and writes it into the release folder as the information file. Both return 0 on success, or 1
 * after printing an error through Fail.
 */
#include "admin/ReleaseVerbs.h"

#include "update/ReleaseInfo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <iostream>

namespace quillon::backend {

namespace ReleaseVerbs {

namespace {

int Fail(const std::string& text)
{
    std::cerr << "error: " << text << "\n";
    return 1;
}

} // namespace

int GenKey(const AdminCommands::Options& o)
{
    const quillon::Ed25519KeyPair pair = quillon::GenerateEd25519KeyPair();
    const QString path = QString::fromStdString(o.at("out"));
    // Checked before opening, so an existing key is never replaced; QSaveFile would otherwise
    // rename over it on commit.
    if (QFile::exists(path))
        return Fail("refusing to overwrite " + o.at("out"));
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return Fail("cannot write " + o.at("out"));
    // Set before the key bytes are written, so the key never sits in a file others can read.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(pair.privateKey.toHex() + '\n');
    if (!out.commit())
        return Fail("cannot write " + o.at("out"));
    std::cout << "public-key " << pair.publicKey.toHex().toStdString() << "\n";
    return 0;
}

int SignRelease(const AdminCommands::Options& o)
{
    QFile keyFile(QString::fromStdString(o.at("key")));
    if (!keyFile.open(QIODevice::ReadOnly))
        return Fail("cannot read the key file " + o.at("key"));
    // trimmed drops the newline GenKey appends; the size check then rejects anything that did not
    // decode to exactly 32 bytes.
    const QByteArray seed = QByteArray::fromHex(keyFile.readAll().trimmed());
    if (seed.size() != 32)
        return Fail("the key file does not hold a 32-byte hexadecimal key");

    quillon::ReleaseInfo info;
    info.versionDate = QString::fromStdString(o.at("version-date"));
    if (!quillon::ParseVersionDate(info.versionDate).isValid())
        return Fail("--version-date must be MM/DD/YYYY");
    // Absolute, so that the names found below it come out relative to it.
    const QDir dir(QFileInfo(QString::fromStdString(o.at("dir"))).absoluteFilePath());
    if (!dir.exists())
        return Fail("no folder " + o.at("dir"));
    const QString infoName =
        o.count("info") ? QString::fromStdString(o.at("info")) : QStringLiteral("info.json");
    if (!quillon::IsValidReleaseFileName(infoName))
        return Fail("bad --info name");

    QStringList names;
    if (o.count("files"))
        names = QString::fromStdString(o.at("files")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    else {
        // Every file below the folder, as a path relative to it with '/'.
        QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            names.append(dir.relativeFilePath(it.next()));
        names.sort();
    }
    // Drops the information file itself, e.g. a folder holding a.zip and info.json lists only
    // a.zip, so a stale info.json is never signed into the new one.
    names.removeAll(infoName);
    if (names.isEmpty())
        return Fail("no files to sign");

    // Without a base address each file's address is its bare name, which the
    // client resolves against the information file's own address.
    QString base = o.count("base-url") ? QString::fromStdString(o.at("base-url")) : QString();
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    for (const QString& name : names) {
        // Checked here, since names given with --files skip the folder scan.
        if (!quillon::IsValidReleaseFileName(name))
            return Fail("bad file name " + name.toStdString());
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            return Fail("cannot read " + f.fileName().toStdString());
        QCryptographicHash sha(QCryptographicHash::Sha256);
        if (!sha.addData(&f))
            return Fail("cannot read " + f.fileName().toStdString());
        info.files.append({name, base + name, f.size(), sha.result()});
    }
    // Signs only after every entry is appended, so the signature covers the whole list.
    info.Sign(seed);

    QSaveFile out(dir.filePath(infoName));
    // A failed write skips commit, which leaves any earlier information file in place.
    if (!out.open(QIODevice::WriteOnly) || out.write(info.ToJson()) < 0 || !out.commit())
        return Fail("cannot write " + out.fileName().toStdString());
    std::cout << "signed " << names.size() << " file(s) into " << out.fileName().toStdString() << "\n";
    return 0;
}

} // namespace ReleaseVerbs

} // namespace quillon::backend
