// Our upgrader: fetches the signed information file, decides whether a newer
// release exists, downloads its files, checks them against the release key,
// puts them in place of the installed ones and restarts the program.
//
// Nothing downloaded is put in place or run unless the information file's
// signature verifies under the release key and every file matches the size
// and SHA-256 it lists; any failure leaves the installed program untouched.
#pragma once

#include "update/ReleaseInfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace quillon {

// The kinds of messages the upgrader may show, in this order as bits of
// Upgrader::ShowMessages.
enum class UpgradeMessage : unsigned {
    mAskUpgrade = 0,
    mConnLost,
    mHostUnreachable,
    mLostFile,
    mNoInfoFile,
    mNoUpdateAvailable,
    mPasswordRequest,
};

constexpr unsigned UpgradeMessageBit(UpgradeMessage m)
{
    return 1u << unsigned(m);
}
// Every kind except mHostUnreachable: 123 (hexadecimal 7B).
inline constexpr unsigned DefaultUpgradeMessages = 0x7B;

// What the upgrader reports to and asks of its host. Every hook is optional;
// a missing question hook answers "no".
struct UpgraderHooks
{
    // A question with OK and Cancel; true for OK.
    std::function<bool(const QString& text)> ask;
    // A message with an OK button.
    std::function<void(const QString& text)> inform;
    // Progress of one file; false cancels the upgrade. total is the signed size.
    std::function<bool(const QString& fileName, qint64 received, qint64 total)> progress;
    // A file has been fetched, verified and put in place; raised for every
    // file once all of them are in place, before the files they replaced are
    // removed. false puts every file back and stops the upgrade with nothing
    // changed.
    std::function<bool(const QString& fileName)> fileDone;
};

class Upgrader
{
public:
    enum class Outcome {
        UpdateAvailable, // check only: a newer, correctly signed release exists
        NoUpdate,
        Failed,    // nothing was changed
        Declined,  // the user answered no; nothing was changed
        Cancelled, // the user cancelled the download; nothing was changed
        Upgraded,  // files replaced, restart started
    };

    // Address of the information file; replaced before every use.
    QString InfoFileURL;
    // Version date of the installed program, "MM/DD/YYYY".
    QString VersionDate = QStringLiteral("01/01/2015");
    // Appended to the command line of the restarted program.
    QString RestartParams = QStringLiteral(" /afterupgrade");
    // Bit set over UpgradeMessage of the messages shown.
    unsigned ShowMessages = DefaultUpgradeMessages;
    // Ed25519 public key of the release signer, 32 raw bytes.
    QByteArray PublicKey;
    // The installed program: the release file of the same name replaces it and
    // is what the restart runs. Other release files go beside it or into
    // folders below it.
    QString ExecutablePath;
    // Arguments the program was started with (without the program itself).
    QStringList RestartArguments;
    // The restarted program starts once this process has ended (the program
    // allows one instance of itself); 0 starts it at once.
    qint64 RestartAfterPid = 0;
    // Where the files the upgrade moved aside and could not remove (in use,
    // as Windows keeps a running program) are listed for the next start,
    // which removes them (RemoveUpgradeLeftovers). Empty: they are not listed.
    QString LeftoverList;

    UpgraderHooks hooks;

    // justCheck: fetches and checks the information file and answers true
    // exactly when a newer, correctly signed release exists; shows nothing and
    // changes nothing. Otherwise runs the interactive upgrade and answers true
    // when the program was replaced and restarted.
    bool CheckUpdate(bool justCheck);
    Outcome Run(bool justCheck);

    // Why the last run failed (for logs and tests); empty after a success.
    QString LastError() const { return m_lastError; }

private:
    Outcome Fail(UpgradeMessage kind, const QString& text, const QString& reason);
    Outcome FailAlways(const QString& text, const QString& reason);
    bool Shows(UpgradeMessage kind) const { return (m_shown & UpgradeMessageBit(kind)) != 0; }

    QString m_lastError;
    unsigned m_shown = 0; // the message set of the running run()
};

// The environment value that names the process a restarted program waits for.
inline constexpr const char* UpgradeWaitPidVariable = "QUILLON_UPGRADED_FROM_PID";

// Starts program with arguments, detached from this process, without a shell.
// With a pid above 0 the program learns it through UpgradeWaitPidVariable and
// waits for that process to end before anything else
// (WaitForUpgradedPredecessor). False when it could not be started.
bool StartProgramAfterExit(const QString& program, const QStringList& arguments, qint64 pid);

// At the very start of a program an upgrade restarted: waits at most
// timeoutMs for the process named by UpgradeWaitPidVariable to end, and
// removes the variable. True when there was none or it ended in time.
bool WaitForUpgradedPredecessor(int timeoutMs);

// Adds files (NAME.old files an upgrade moved aside) to the list in
// listFile, one full path a line. False when the list could not be written;
// the files then stay where they are.
bool ListUpgradeLeftovers(const QString& listFile, const QStringList& files);

// At the start of the program: removes the NAME.old files listFile names and
// nothing else, so a NAME.old of the user's own stays wherever it is. What
// still cannot be removed stays listed for the next start; the list goes once
// it is empty. Returns how many files were removed.
int RemoveUpgradeLeftovers(const QString& listFile);

} // namespace quillon
