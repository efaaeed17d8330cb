/*
 * Drives a real back end for the update tests: the constructor makes a files folder beside the
 * database and serves it, putFile fills that folder, genKey and signRelease run the back end's
 * tool to make keys and sign the folder, and free helpers build a fake installed program, read
 * results and serve a stalled download.
 */
#include "ReleaseBackend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace quillon::test {

ReleaseBackend::ReleaseBackend() : BackendProcess(QStringLiteral(QUILLON_BACKEND))
{
    // Created before serving starts, so the folder passed with --files already exists.
    QDir().mkpath(filesFolder());
    setExtraServeArguments({QStringLiteral("--files"), filesFolder()});
}

QString ReleaseBackend::folder() const
{
    return QFileInfo(databasePath()).absolutePath();
}

QString ReleaseBackend::keyFile() const
{
    // The number rises with each genKey call, so the first key is key1.hex and older key files
    // stay on disk.
    return folder() + QStringLiteral("/key%1.hex").arg(m_keys);
}

QString ReleaseBackend::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

QString ReleaseBackend::genKey()
{
    ++m_keys;
    QString out;
    if (runTool({QStringLiteral("gen-key"), QStringLiteral("--out"), keyFile()}, &out) != 0)
        return {};
    // Built once; when the tool's output has no 64 lowercase hex digits after "public-key", the
    // failed match yields an empty capture.
    static const QRegularExpression line(QStringLiteral("public-key ([0-9a-f]{64})"));
    return line.match(out).captured(1);
}

bool ReleaseBackend::putFile(const QString& name, const QByteArray& content)
{
    QFile f(QDir(filesFolder()).filePath(name));
    QDir().mkpath(QFileInfo(f.fileName()).absolutePath());
    // Empty content counts as success, since zero bytes written equals its size.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

bool ReleaseBackend::signRelease(const QString& versionDate, const QString& baseUrl)
{
    // The folder is named relative to where the tool runs, as an operator (or
    // the demo) names it.
    QStringList args{
        QStringLiteral("sign-release"), QStringLiteral("--key"),          keyFile(),  QStringLiteral("--dir"),
        QStringLiteral("files"),        QStringLiteral("--version-date"), versionDate};
    if (!baseUrl.isEmpty())
        args << QStringLiteral("--base-url") << baseUrl;
    // Runs inside folder(), so the relative name "files" resolves to filesFolder().
    return runTool(args, nullptr, folder()) == 0;
}

QString ReleaseBackend::servicesSection(const QString& publicKeyHex) const
{
    return servicesSectionText() + QStringLiteral("UpdatePublicKey=%1\r\n").arg(publicKeyHex);
}

QByteArray standIn(const char* version)
{
    // Using dirname of $0 puts both files beside the script whatever the working folder; each run
    // overwrites them.
    return QByteArray("#!/bin/sh\necho \"") + version +
           " $*\" > \"$(dirname \"$0\")/argv.txt\"\n"
           "echo \"$QUILLON_UPGRADED_FROM_PID\" > \"$(dirname \"$0\")/waitpid.txt\"\n";
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

MiniHttpServer::Handler HeldRelease(const QByteArray& release)
{
    return [release](const MiniHttpServer::Request& r) {
        if (!r.target.endsWith("/quillon"))
            return MiniHttpServer::Reply{{}, true};
        return MiniHttpServer::Reply{
            "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(release.size()) + "\r\n\r\n" +
                release.left(release.size() / 2),
            true};
    };
}

} // namespace quillon::test
