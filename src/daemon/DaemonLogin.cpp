// `quillond login` and `quillond logout`: the remembered login the window's
// login dialog writes, through the same RememberedLogin.
#include "core/ClientCore.h"
#include "daemon/DaemonCommands.h"
#include "daemon/LoginInput.h"
#include "daemon/ProtectedPasswordFile.h"
#include "daemon/SignalWatcher.h"
#include "daemon/SystemSettingsEdit.h"
#include "support/IniFile.h"
#include "support/RememberedLogin.h"

#include <QCoreApplication>
#include <csignal>
#include <memory>
#ifdef _WIN32
#include <windows.h>
#endif

namespace quillon {

namespace {

#ifdef _WIN32
// Ctrl-C does not end the process for as long as it lives, so the remembered
// login is written whole or not at all. (While a SignalWatcher lives, its
// handler takes the console's events and ends nothing anyway.)
class SignalsHeld
{
public:
    SignalsHeld() { ::SetConsoleCtrlHandler(nullptr, TRUE); }
    ~SignalsHeld() { ::SetConsoleCtrlHandler(nullptr, FALSE); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};
#else
// Holds SIGTERM, SIGINT and SIGHUP back for as long as it lives, so the
// remembered login is written whole or not at all.
class SignalsHeld
{
public:
    SignalsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int number : {SIGTERM, SIGINT, SIGHUP})
            sigaddset(&set, number);
        pthread_sigmask(SIG_BLOCK, &set, &m_saved);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_saved, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t m_saved;
};
#endif

int InputFailed(ConsoleLog& err, const LoginInput& input, const QString& what)
{
    if (input.LastFailure() == LoginInput::Failure::Interrupted) {
        err.Line(QStringLiteral("Interrupted: nothing was stored."));
        return ExitFailed;
    }
    if (input.LastFailure() == LoginInput::Failure::TooLong) {
        err.Line(QStringLiteral("The %1 line is longer than %2 bytes: nothing was stored.")
                     .arg(what)
                     .arg(LoginInput::MaxLineBytes));
        return ExitUsage;
    }
    err.Line(
        QStringLiteral("No %1 given (standard input is closed or empty): nothing was stored.").arg(what));
    return ExitUsage;
}

// Where a command changes the remembered login: the user's settings file in
// place, or for the system service a copy that replaces its file whole.
class LoginFile
{
public:
    LoginFile(const QString& settingsFile, CredentialStore* userStore, DaemonScope scope)
        : m_settingsFile(settingsFile), m_userStore(userStore),
          m_edit(scope == DaemonScope::System ? new SystemSettingsEdit(settingsFile) : nullptr)
    {
    }
    // Empty when the change may go ahead, else why not.
    QString Begin()
    {
        if (!m_edit)
            return {};
        QString problem = m_edit->Begin();
        if (problem.isEmpty())
            m_systemStore = SystemPasswordStore(m_edit->Copy());
        return problem;
    }
    const QString& File() const { return m_edit ? m_edit->Copy() : m_settingsFile; }
    // Where the password goes: the user's secret store; for the system
    // service the copy itself, protected on Windows (SystemPasswordStore),
    // as it is on Linux (none: the file's mode protects it).
    CredentialStore* Store() const { return m_edit ? m_systemStore.get() : m_userStore; }
    // A password the system service's store could not take went into the
    // file unprotected: that is no way to keep it.
    bool PasswordUnprotected() const
    {
        return m_systemStore &&
               !IniReadString(File(), RememberedLogin::Section(), RememberedLogin::PasswordKey(), QString())
                    .isEmpty();
    }
    void Commit()
    {
        if (m_edit)
            m_edit->Commit();
    }

private:
    QString m_settingsFile;
    CredentialStore* m_userStore;
    std::unique_ptr<SystemSettingsEdit> m_edit;
    std::unique_ptr<CredentialStore> m_systemStore;
};

#ifdef _WIN32
const char* const SystemFileProtection =
    "the password protected with DPAPI, the file readable by SYSTEM and the Administrators only";
#else
const char* const SystemFileProtection = "readable by root and the group quillon only";
#endif

QString NothingStored(const QString& why)
{
    return why + QStringLiteral(" Nothing was stored.");
}

} // namespace

int LoginCommand(ClientCore& core, ConsoleLog& out, ConsoleLog& err, const QString& accountArgument,
                 DaemonScope scope)
{
    if (scope == DaemonScope::User && WindowRuns()) {
        err.Line(QStringLiteral("The Quillon window is running: sign in there, or close it first."));
        return ExitFailed;
    }
    // Whether the login can be kept is known before a password is asked for.
    LoginFile file(core.Paths().SettingsFile(), core.Credentials(), scope);
    if (const QString why = file.Begin(); !why.isEmpty()) {
        err.Line(NothingStored(why));
        return ExitFailed;
    }
    SignalWatcher signals;
    LoginInput input;
    QString account = accountArgument;
    if (account.isEmpty()) {
        const std::optional<QString> line = input.ReadLine(QStringLiteral("Account: "), false);
        if (!line)
            return InputFailed(err, input, QStringLiteral("account"));
        account = *line;
    }
    const std::optional<QString> password = input.ReadLine(QStringLiteral("Password: "), true);
    if (!password)
        return InputFailed(err, input, QStringLiteral("password"));
    // As the login dialog takes them: leading and trailing blanks never count.
    account = account.trimmed();
    const QString secret = password->trimmed();
    if (account.isEmpty() || secret.isEmpty()) {
        err.Line(account.isEmpty() ? QCoreApplication::translate("DaemonLogin", "请输入登录帐号！")
                                   : QCoreApplication::translate("DaemonLogin", "请输入登录密码！"));
        return ExitUsage;
    }

    // The check leaves no session behind; `quillond run` signs in again.
    QString hint;
    const bool signedIn = core.CheckLogin(account, secret, hint);
    if (SignalWatcher::Caught()) {
        err.Line(QStringLiteral("Interrupted: nothing was stored."));
        return ExitFailed;
    }
    if (!signedIn) {
        err.Line(hint.isEmpty() ? QStringLiteral("Sign-in refused.") : hint);
        err.Line(QStringLiteral("Nothing was stored."));
        return ExitFailed;
    }
    int status = ExitOk;
    try {
        const SignalsHeld held;
        // The system service's password is meant for its file: no status
        // line about a missing secret store.
        RememberedLogin(file.File(), file.Store(), scope == DaemonScope::User ? &core.Hub() : nullptr)
            .Write(account, secret, true);
        if (file.PasswordUnprotected()) {
            err.Line(QStringLiteral("The password cannot be protected for this machine (DPAPI): nothing was "
                                    "stored."));
            status = ExitFailed;
        } else {
            file.Commit();
        }
    } catch (const IniWriteError& e) {
        err.Line(e.Message());
        status = ExitFailed;
    }
    if (status == ExitOk && scope == DaemonScope::System)
        out.Line(QStringLiteral("Signed in as %1; the login is remembered for the system service in %2 (%3).")
                     .arg(account, core.Paths().SettingsFile(), QLatin1String(SystemFileProtection)));
    else if (status == ExitOk)
        out.Line(QStringLiteral("Signed in as %1; the login is remembered and automatic login is on.")
                     .arg(account));
    return status;
}

int LogoutCommand(ClientCore& core, ConsoleLog& out, ConsoleLog& err, DaemonScope scope)
{
    if (scope == DaemonScope::User && WindowRuns()) {
        err.Line(QStringLiteral("The Quillon window is running: sign out there, or close it first."));
        return ExitFailed;
    }
    LoginFile file(core.Paths().SettingsFile(), core.Credentials(), scope);
    if (const QString why = file.Begin(); !why.isEmpty()) {
        err.Line(QStringLiteral("%1 The remembered login is unchanged.").arg(why));
        return ExitFailed;
    }
    QStringList left;
    try {
        const SignalsHeld held;
        left = RememberedLogin(file.File(), file.Store(), &core.Hub()).Forget();
        file.Commit();
    } catch (const IniWriteError& e) {
        err.Line(e.Message());
        return ExitFailed;
    }
    if (!left.isEmpty()) {
        err.Line(QStringLiteral("Automatic login is off and setting.ini holds no password, but the secret "
                                "store could not be reached: the password of %1 may still be kept there. "
                                "Run `quillond logout` again when it can be reached.")
                     .arg(left.join(QStringLiteral(", "))));
        return ExitFailed;
    }
    out.Line(QStringLiteral("The remembered password is forgotten; automatic login is off."));
    return ExitOk;
}

} // namespace quillon
