#include "update/Upgrader.h"

#include "platform/FileSync.h"
#include "update/HttpDownload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <vector>

namespace quillon {

namespace {

const QString Untouched = QStringLiteral("升级未完成，已安装的程序没有改动。");

// A downloaded file waiting beside its target until every file is verified.
struct Staged
{
    ReleaseFile file;
    QString target;
    std::unique_ptr<QTemporaryFile> temp;
};

void SyncFolder(const QString& folder)
{
    platform::SyncFolder(folder.toStdString());
}

} // namespace

bool Upgrader::CheckUpdate(bool justCheck)
{
    const Outcome o = Run(justCheck);
    return justCheck ? o == Outcome::UpdateAvailable : o == Outcome::Upgraded;
}

Upgrader::Outcome Upgrader::Fail(UpgradeMessage kind, const QString& text, const QString& reason)
{
    m_lastError = reason;
    if (Shows(kind) && hooks.inform)
        hooks.inform(text);
    return kind == UpgradeMessage::mNoUpdateAvailable ? Outcome::NoUpdate : Outcome::Failed;
}

Upgrader::Outcome Upgrader::FailAlways(const QString& text, const QString& reason)
{
    // Verification failures are always reported: the user must learn that a
    // release was refused, whatever the message set says.
    m_lastError = reason;
    if (hooks.inform)
        hooks.inform(text);
    return Outcome::Failed;
}

Upgrader::Outcome Upgrader::Run(bool justCheck)
{
    m_lastError.clear();
    // The check answers without showing or changing anything.
    m_shown = justCheck ? 0u : ShowMessages;
    const auto refuse = [&](const QString& text, const QString& reason) {
        return justCheck ? (m_lastError = reason, Outcome::Failed) : FailAlways(text, reason);
    };

    // Without the release key nothing could be verified, so nothing is fetched.
    if (PublicKey.size() != 32)
        return refuse(QStringLiteral("未配置升级签名公钥，无法校验升级文件，已拒绝此次升级！") + Untouched,
                      QStringLiteral("no release public key configured"));

    // 1. The information file.
    QByteArray infoBytes;
    const DownloadResult got = HttpDownload(
        InfoFileURL,
        [&](const char* data, size_t size) {
            infoBytes.append(data, qsizetype(size));
            return true;
        },
        ReleaseInfo::MaxInfoFileSize);
    using S = DownloadResult::Status;
    switch (got.status) {
    case S::Ok:
        break;
    case S::HostUnreachable:
        return Fail(UpgradeMessage::mHostUnreachable, QStringLiteral("无法连接升级服务器！请稍后重新尝试！"),
                    got.message);
    case S::ConnLost:
        return Fail(UpgradeMessage::mConnLost, QStringLiteral("获取升级信息时连接中断！请稍后重新尝试！"),
                    got.message);
    default:
        return Fail(UpgradeMessage::mNoInfoFile, QStringLiteral("找不到升级信息文件！请稍后重新尝试！"),
                    got.message);
    }
    QString parseError;
    const std::optional<ReleaseInfo> info = ReleaseInfo::Parse(infoBytes, &parseError);
    if (!info)
        return Fail(UpgradeMessage::mNoInfoFile, QStringLiteral("升级信息文件无效！请稍后重新尝试！"),
                    parseError);
    if (!info->Verify(PublicKey))
        return refuse(QStringLiteral("升级信息文件的签名校验失败，已拒绝此次升级！") + Untouched,
                      QStringLiteral("signature does not verify"));

    // 2. Newer than the installed program? Dates compare as dates; an
    // unreadable installed date counts as older than any release.
    const QDate offered = ParseVersionDate(info->versionDate);
    const QDate installed = ParseVersionDate(VersionDate);
    if (installed.isValid() && offered <= installed)
        return Fail(UpgradeMessage::mNoUpdateAvailable, QStringLiteral("当前已是最新版本，无需升级！"),
                    QStringLiteral("no newer release"));
    if (justCheck)
        return Outcome::UpdateAvailable;

    if (Shows(UpgradeMessage::mAskUpgrade)) {
        const QString question =
            QStringLiteral("发现新版本（%1），是否立即下载并升级？").arg(info->versionDate);
        if (!hooks.ask || !hooks.ask(question)) {
            m_lastError = QStringLiteral("declined");
            return Outcome::Declined;
        }
    }

    // 3. Download every file beside its target and check it.
    const QFileInfo exe(ExecutablePath);
    const QString folder = exe.absolutePath();
    const QUrl base(InfoFileURL);
    std::vector<Staged> staged;
    for (const ReleaseFile& f : info->files) {
        Staged s;
        s.file = f;
        s.target = QDir(folder).filePath(f.name);
        s.temp = std::make_unique<QTemporaryFile>(
            QDir(folder).filePath(QStringLiteral(".%1.XXXXXX.part").arg(f.name)));
        if (!s.temp->open())
            return FailAlways(QStringLiteral("无法写入升级文件 %1！").arg(f.name) + Untouched,
                              s.temp->errorString());
        QCryptographicHash sha(QCryptographicHash::Sha256);
        QTemporaryFile* out = s.temp.get();
        const DownloadResult r = HttpDownload(
            base.resolved(QUrl(f.url)).toString(),
            [&](const char* data, size_t size) {
                sha.addData(QByteArrayView(data, qsizetype(size)));
                return out->write(data, qint64(size)) == qint64(size);
            },
            f.size,
            [&](qint64 received) { return !hooks.progress || hooks.progress(f.name, received, f.size); });
        switch (r.status) {
        case S::Ok:
            break;
        case S::Cancelled:
            m_lastError = QStringLiteral("cancelled");
            if (hooks.inform)
                hooks.inform(QStringLiteral("升级已取消，已安装的程序没有改动。"));
            return Outcome::Cancelled;
        case S::NotFound:
            return Fail(UpgradeMessage::mLostFile,
                        QStringLiteral("升级文件 %1 不存在！").arg(f.name) + Untouched, r.message);
        case S::TooLarge:
            return FailAlways(QStringLiteral("升级文件 %1 校验失败！").arg(f.name) + Untouched,
                              QStringLiteral("larger than signed"));
        case S::WriteError:
            return FailAlways(QStringLiteral("无法写入升级文件 %1！").arg(f.name) + Untouched,
                              out->errorString());
        default:
            return Fail(UpgradeMessage::mConnLost,
                        QStringLiteral("下载升级文件 %1 时连接中断！").arg(f.name) + Untouched, r.message);
        }
        if (out->size() != f.size || sha.result() != f.sha256)
            return FailAlways(QStringLiteral("升级文件 %1 校验失败！").arg(f.name) + Untouched,
                              out->size() != f.size
                                  ? QStringLiteral("size differs from the signed size")
                                  : QStringLiteral("SHA-256 differs from the signed digest"));
        const bool isProgram = QFileInfo(s.target).fileName() == exe.fileName();
        out->setPermissions(isProgram ? QFile::Permissions(0x7755) : QFile::Permissions(0x6644));
        if (!out->flush() || !platform::SyncFile(out->handle()))
            return FailAlways(QStringLiteral("无法写入升级文件 %1！").arg(f.name) + Untouched,
                              out->errorString());
        staged.push_back(std::move(s));
    }
    // The host learns of each file only once every file has been verified: it
    // records the new version date, which must not happen for a release that
    // is then refused.
    for (const Staged& s : staged) {
        if (hooks.fileDone && !hooks.fileDone(s.file.name)) {
            m_lastError = QStringLiteral("stopped after %1 was fetched").arg(s.file.name);
            return Outcome::Failed;
        }
    }

    // 4. Put the files in place, the program last: each rename replaces its
    // target in one step, so the old file stays until the new one is there.
    std::stable_partition(staged.begin(), staged.end(),
                          [&](const Staged& s) { return QFileInfo(s.target).fileName() != exe.fileName(); });
    for (Staged& s : staged) {
        s.temp->close();
        if (::rename(QFile::encodeName(s.temp->fileName()).constData(),
                     QFile::encodeName(s.target).constData()) != 0) {
            return FailAlways(QStringLiteral("无法替换文件 %1！升级未完成。").arg(s.file.name),
                              QString::fromLocal8Bit(strerror(errno)));
        }
        // A closed QTemporaryFile keeps its descriptor open; the file must be
        // released before the new program is executed (else "text file busy").
        s.temp->setAutoRemove(false);
        s.temp.reset();
    }
    SyncFolder(folder);

    // 5. Restart.
    QStringList arguments = RestartArguments;
    arguments += RestartParams.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!StartProgramAfterExit(exe.absoluteFilePath(), arguments, RestartAfterPid) && hooks.inform)
        hooks.inform(QStringLiteral("升级已完成，但程序未能自动重新启动，请手动启动。"));
    return Outcome::Upgraded;
}

bool StartProgramAfterExit(const QString& program, const QStringList& arguments, qint64 pid)
{
    const QString folder = QFileInfo(program).absolutePath();
    if (pid <= 0)
        return QProcess::startDetached(program, arguments, folder);
    // A fixed script; the pid, the program and its arguments travel as
    // positional parameters and are never parsed by the shell. It waits at
    // most 60 s for the process to end.
    const QString script = QStringLiteral(
        "pid=$1; shift; i=0; "
        "while kill -0 \"$pid\" 2>/dev/null && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done; "
        "exec \"$@\"");
    QStringList shellArgs{QStringLiteral("-c"), script, QStringLiteral("quillon-restart"),
                          QString::number(pid), program};
    shellArgs += arguments;
    return QProcess::startDetached(QStringLiteral("/bin/sh"), shellArgs, folder);
}

} // namespace quillon
