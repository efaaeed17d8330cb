#include "update/Upgrader.h"

#include "platform/FileSync.h"
#include "platform/Processes.h"
#include "update/HttpDownload.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <vector>

namespace quillon {

namespace {

// A function, not a constant: the text is looked up in the language chosen at
// start, after static initialisation.
QString Untouched()
{
    return QCoreApplication::translate("Upgrader", "升级未完成，已安装的程序没有改动。");
}

// A downloaded file waiting beside its target until every file is verified.
struct Staged
{
    ReleaseFile file;
    QString target;
    QString staged; // the closed download; empty once moved in
    QString old;    // where the replaced file went; empty when there was none
    bool placed = false;
};

bool IsSameFile(const QString& a, const QString& b)
{
    return QDir::cleanPath(a).compare(QDir::cleanPath(b), Qt::CaseInsensitive) == 0;
}

bool Move(const QString& from, const QString& to, QString* reason)
{
    std::string error;
    if (platform::MoveReplacing(QDir::toNativeSeparators(from).toStdString(),
                                QDir::toNativeSeparators(to).toStdString(), &error))
        return true;
    if (reason)
        *reason = QStringLiteral("%1 -> %2: %3").arg(from, to, QString::fromStdString(error));
    return false;
}

// The staged files of one upgrade. Until Commit() the destructor takes back
// whatever is not finished: a staged file never stays behind.
struct StagedSet
{
    std::vector<Staged> files;
    // Folders the upgrade created for new files, deepest first; removed again
    // (when empty) unless the upgrade is committed.
    QStringList createdFolders;

    ~StagedSet()
    {
        for (const Staged& s : files)
            if (!s.staged.isEmpty())
                QFile::remove(s.staged);
        for (const QString& folder : createdFolders)
            QDir().rmdir(folder);
    }

    // Creates the folder of target, remembering each folder it made.
    bool MakeFolderOf(const QString& target)
    {
        QStringList missing;
        for (QFileInfo f(QFileInfo(target).absolutePath()); !f.exists(); f = QFileInfo(f.absolutePath()))
            missing.append(f.absoluteFilePath());
        const bool made = QDir().mkpath(QFileInfo(target).absolutePath());
        createdFolders = missing + createdFolders;
        return made;
    }

    static bool PutInPlace(Staged& s, QString* reason)
    {
        const QFileInfo target(s.target);
        if (target.exists() || target.isSymLink()) {
            if (!target.isFile()) {
                *reason = QStringLiteral("%1 is not a file").arg(s.target);
                return false;
            }
            const QString old = s.target + QStringLiteral(".old");
            if (!Move(s.target, old, reason))
                return false;
            s.old = old;
        }
        if (!Move(s.staged, s.target, reason))
            return false;
        s.staged.clear();
        s.placed = true;
        return true;
    }

    // Every file back as it was, the last moved first.
    void RollBack()
    {
        for (auto it = files.rbegin(); it != files.rend(); ++it) {
            Staged& s = *it;
            if (s.placed) {
                // The new file is not running, so it can be replaced; with no
                // old file it is simply removed.
                if (s.old.isEmpty())
                    QFile::remove(s.target);
                s.placed = false;
            }
            if (!s.old.isEmpty() && Move(s.old, s.target, nullptr))
                s.old.clear();
        }
    }

    // What is still running or loaded cannot be removed on Windows: it is
    // listed in leftoverList for the next start, which removes exactly what
    // is listed.
    void Commit(const QString& leftoverList)
    {
        QStringList inUse;
        for (Staged& s : files) {
            if (!s.old.isEmpty() && !QFile::remove(s.old))
                inUse.append(QFileInfo(s.old).absoluteFilePath());
        }
        if (!inUse.isEmpty() && !leftoverList.isEmpty())
            ListUpgradeLeftovers(leftoverList, inUse);
        files.clear();
        createdFolders.clear();
    }
};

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
        return refuse(QCoreApplication::translate("Upgrader",
                                                  "未配置升级签名公钥，无法校验升级文件，已拒绝此次升级！") +
                          Untouched(),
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
        return Fail(UpgradeMessage::mHostUnreachable,
                    QCoreApplication::translate("Upgrader", "无法连接升级服务器！请稍后重新尝试！"),
                    got.message);
    case S::ConnLost:
        return Fail(UpgradeMessage::mConnLost,
                    QCoreApplication::translate("Upgrader", "获取升级信息时连接中断！请稍后重新尝试！"),
                    got.message);
    case S::Cancelled:
        // The host gave the upgrade up (the program is ending): nothing to say.
        m_lastError = QStringLiteral("cancelled");
        return Outcome::Cancelled;
    default:
        return Fail(UpgradeMessage::mNoInfoFile,
                    QCoreApplication::translate("Upgrader", "找不到升级信息文件！请稍后重新尝试！"),
                    got.message);
    }
    QString parseError;
    const std::optional<ReleaseInfo> info = ReleaseInfo::Parse(infoBytes, &parseError);
    // A file list naming a place outside the program folder is an attack or a
    // broken release: refused before anything is downloaded, always told.
    if (!info && (parseError.startsWith(QLatin1String("unsafe file name")) ||
                  parseError.startsWith(QLatin1String("file listed twice"))))
        return refuse(
            QCoreApplication::translate("Upgrader", "升级信息中的文件名不安全（%1），已拒绝此次升级！")
                    .arg(parseError) +
                Untouched(),
            parseError);
    if (!info)
        return Fail(UpgradeMessage::mNoInfoFile,
                    QCoreApplication::translate("Upgrader", "升级信息文件无效！请稍后重新尝试！"),
                    parseError);
    if (!info->Verify(PublicKey))
        return refuse(
            QCoreApplication::translate("Upgrader", "升级信息文件的签名校验失败，已拒绝此次升级！") +
                Untouched(),
            QStringLiteral("signature does not verify"));

    // 2. Newer than the installed program? Dates compare as dates; an
    // unreadable installed date counts as older than any release.
    const QDate offered = ParseVersionDate(info->versionDate);
    const QDate installed = ParseVersionDate(VersionDate);
    if (installed.isValid() && offered <= installed)
        return Fail(UpgradeMessage::mNoUpdateAvailable,
                    QCoreApplication::translate("Upgrader", "当前已是最新版本，无需升级！"),
                    QStringLiteral("no newer release"));
    if (justCheck)
        return Outcome::UpdateAvailable;

    if (Shows(UpgradeMessage::mAskUpgrade)) {
        const QString question =
            QCoreApplication::translate("Upgrader", "发现新版本（%1），是否立即下载并升级？")
                .arg(info->versionDate);
        if (!hooks.ask || !hooks.ask(question)) {
            m_lastError = QStringLiteral("declined");
            return Outcome::Declined;
        }
    }

    // 3. Download every file beside its target and check it. Each staged file
    // is closed before anything is moved: Windows moves no open file.
    const QFileInfo exe(ExecutablePath);
    const QDir folder(exe.absolutePath());
    const QUrl base(InfoFileURL);
    StagedSet staged;
    for (const ReleaseFile& f : info->files) {
        Staged s;
        s.file = f;
        s.target = folder.filePath(f.name);
        const QFileInfo target(s.target);
        if (!staged.MakeFolderOf(s.target))
            return FailAlways(QCoreApplication::translate("Upgrader", "无法写入升级文件 %1！").arg(f.name) +
                                  Untouched(),
                              QStringLiteral("cannot create the folder of %1").arg(f.name));
        QTemporaryFile out(
            QDir(target.absolutePath()).filePath(QStringLiteral(".%1.XXXXXX.part").arg(target.fileName())));
        if (!out.open())
            return FailAlways(QCoreApplication::translate("Upgrader", "无法写入升级文件 %1！").arg(f.name) +
                                  Untouched(),
                              out.errorString());
        s.staged = out.fileName();
        QCryptographicHash sha(QCryptographicHash::Sha256);
        const DownloadResult r = HttpDownload(
            base.resolved(QUrl(f.url)).toString(),
            [&](const char* data, size_t size) {
                sha.addData(QByteArrayView(data, qsizetype(size)));
                return out.write(data, qint64(size)) == qint64(size);
            },
            f.size,
            [&](qint64 received) { return !hooks.progress || hooks.progress(f.name, received, f.size); });
        switch (r.status) {
        case S::Ok:
            break;
        case S::Cancelled:
            m_lastError = QStringLiteral("cancelled");
            if (hooks.inform)
                hooks.inform(QCoreApplication::translate("Upgrader", "升级已取消，已安装的程序没有改动。"));
            return Outcome::Cancelled;
        case S::NotFound:
            return Fail(UpgradeMessage::mLostFile,
                        QCoreApplication::translate("Upgrader", "升级文件 %1 不存在！").arg(f.name) +
                            Untouched(),
                        r.message);
        case S::TooLarge:
            return FailAlways(QCoreApplication::translate("Upgrader", "升级文件 %1 校验失败！").arg(f.name) +
                                  Untouched(),
                              QStringLiteral("larger than signed"));
        case S::WriteError:
            return FailAlways(QCoreApplication::translate("Upgrader", "无法写入升级文件 %1！").arg(f.name) +
                                  Untouched(),
                              out.errorString());
        default:
            return Fail(UpgradeMessage::mConnLost,
                        QCoreApplication::translate("Upgrader", "下载升级文件 %1 时连接中断！").arg(f.name) +
                            Untouched(),
                        r.message);
        }
        if (out.size() != f.size || sha.result() != f.sha256)
            return FailAlways(
                QCoreApplication::translate("Upgrader", "升级文件 %1 校验失败！").arg(f.name) + Untouched(),
                out.size() != f.size ? QStringLiteral("size differs from the signed size")
                                     : QStringLiteral("SHA-256 differs from the signed digest"));
        const bool isProgram = IsSameFile(s.target, exe.absoluteFilePath());
        out.setPermissions(isProgram ? QFile::Permissions(0x7755) : QFile::Permissions(0x6644));
        if (!out.flush() || !platform::SyncFile(out.handle()))
            return FailAlways(QCoreApplication::translate("Upgrader", "无法写入升级文件 %1！").arg(f.name) +
                                  Untouched(),
                              out.errorString());
        // From here the set owns the file: removed on failure, moved on success.
        // The QTemporaryFile goes at the end of this scope, which is what
        // really releases the file (close() keeps it open).
        out.setAutoRemove(false);
        staged.files.push_back(std::move(s));
    }

    // 4. Put the files in place, the program last. Each target is first moved
    // aside to NAME.old (Windows renames a running program or a loaded DLL
    // but never overwrites one), then the new file moves in. Any failure puts
    // every file back as it was.
    std::stable_partition(staged.files.begin(), staged.files.end(),
                          [&](const Staged& s) { return !IsSameFile(s.target, exe.absoluteFilePath()); });
    for (Staged& s : staged.files) {
        QString reason;
        if (!staged.PutInPlace(s, &reason)) {
            staged.RollBack();
            return FailAlways(QCoreApplication::translate("Upgrader", "无法替换文件 %1！").arg(s.file.name) +
                                  Untouched(),
                              reason);
        }
    }
    // The host records the new version date only now that every file is in
    // place; a date that cannot be stored takes the files back out, so the
    // same release is offered again instead of being half-installed.
    for (const Staged& s : staged.files) {
        if (hooks.fileDone && !hooks.fileDone(s.file.name)) {
            staged.RollBack();
            m_lastError = QStringLiteral("stopped after %1 was put in place").arg(s.file.name);
            return Outcome::Failed;
        }
    }
    staged.Commit(LeftoverList);

    // 5. Restart.
    QStringList arguments = RestartArguments;
    arguments += RestartParams.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!StartProgramAfterExit(exe.absoluteFilePath(), arguments, RestartAfterPid) && hooks.inform)
        hooks.inform(
            QCoreApplication::translate("Upgrader", "升级已完成，但程序未能自动重新启动，请手动启动。"));
    return Outcome::Upgraded;
}

bool StartProgramAfterExit(const QString& program, const QStringList& arguments, qint64 pid)
{
    // No shell: the new program itself waits for this one to end before its
    // one-instance check (WaitForUpgradedPredecessor), told which process by
    // the environment.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QLatin1String(UpgradeWaitPidVariable));
    if (pid > 0)
        env.insert(QLatin1String(UpgradeWaitPidVariable), QString::number(pid));
    process.setProcessEnvironment(env);
    return process.startDetached();
}

bool WaitForUpgradedPredecessor(int timeoutMs)
{
    const QByteArray value = qgetenv(UpgradeWaitPidVariable);
    // Not passed on to anything this program starts.
    qunsetenv(UpgradeWaitPidVariable);
    bool ok = false;
    const qint64 pid = value.toLongLong(&ok);
    if (!ok || pid <= 0 || pid == platform::CurrentProcessId())
        return true;
    return platform::WaitForProcessEnd(pid, timeoutMs);
}

namespace {

QStringList ReadLeftoverList(const QString& listFile)
{
    QFile f(listFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList paths;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QString path = QString::fromUtf8(line).trimmed();
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

bool WriteLeftoverList(const QString& listFile, const QStringList& paths)
{
    if (paths.isEmpty())
        return QFile::remove(listFile) || !QFile::exists(listFile);
    QSaveFile f(listFile);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write((paths.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return f.commit();
}

} // namespace

bool ListUpgradeLeftovers(const QString& listFile, const QStringList& files)
{
    QStringList paths = ReadLeftoverList(listFile);
    for (const QString& file : files) {
        if (!paths.contains(file))
            paths.append(file);
    }
    return WriteLeftoverList(listFile, paths);
}

int RemoveUpgradeLeftovers(const QString& listFile)
{
    if (!QFile::exists(listFile))
        return 0;
    int removed = 0;
    QStringList stay;
    for (const QString& path : ReadLeftoverList(listFile)) {
        // Only what an upgrade writes here: a full path to a NAME.old file.
        // Anything else is dropped from the list untouched.
        const QFileInfo old(path);
        if (!QDir::isAbsolutePath(path) || !path.endsWith(QLatin1String(".old"), Qt::CaseInsensitive) ||
            !(old.isFile() || old.isSymLink()))
            continue;
        if (QFile::remove(path))
            ++removed;
        else
            stay.append(path); // still in use: the next start tries again
    }
    WriteLeftoverList(listFile, stay);
    return removed;
}

} // namespace quillon
