// quillond: the tunnel of the Quillon window for machines without a screen.
// Qt Core only: the same settings file, remembered login and tunnel machinery
// as the window, driven from the command line and by signals.
#include "core/ClientCore.h"
#include "core/SystemService.h"
#include "daemon/DaemonCommands.h"
#include "daemon/ProtectedPasswordFile.h"

#include "support/Language.h"
#include "support/StatusHub.h"
#include "support/SystemCredentialStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <cstdio>

#include <memory>

#ifdef _WIN32
#include "daemon/SystemSettingsEdit.h"
#include "daemon/windows/ServiceLog.h"
#include "daemon/windows/WindowsService.h"
#endif

namespace {

const char* const Usage =
    "Usage: quillond COMMAND\n"
    "\n"
    "Keeps the Quillon tunnel up without a display.\n"
    "\n"
    "Commands:\n"
    "  run              sign in with the remembered login and keep the tunnel up\n"
    "                   until SIGTERM or SIGINT (Ctrl-C); then sign out and stop\n"
    "  login [ACCOUNT]  check an account and password and remember them for 'run'\n"
    "                   (the password is read without echo, or from standard input\n"
    "                   when it is not a terminal)\n"
    "  logout           forget the remembered password, automatic login off\n"
    "  status           whether quillond or the window runs, and the mappings of\n"
    "                   the last sign-in\n"
    "  diagnostics      a report for support: version, system, tunnel, mappings,\n"
    "                   service addresses, without passwords or other secrets\n"
#ifdef _WIN32
    "  install-service  register the Windows service Quillon (automatic start,\n"
    "                   runs as LocalSystem; needs administrator rights)\n"
    "  uninstall-service  stop and remove the Windows service Quillon\n"
#endif
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
#ifdef _WIN32
    "With --system, run, login, logout and status work on the machine-wide service\n"
    "(the Windows service Quillon): its login is kept in %ProgramData%\\Quillon\\setting.ini\n"
    "(login and logout need administrator rights), its files in\n"
    "%ProgramData%\\Quillon\\state, its log in %ProgramData%\\Quillon\\logs.\n"
#else
    "With --system, run, login, logout and status work on the machine-wide service\n"
    "(the system unit quillond-system): its login is kept in /etc/quillon/setting.ini\n"
    "(login and logout need root), its files in $STATE_DIRECTORY or /var/lib/quillon.\n"
#endif
    "\n"
    "quillond and the Quillon window never run at the same time, and neither runs\n"
    "while the system service keeps the tunnel.\n";

int UsageError(const QString& problem)
{
    std::fprintf(stderr, "quillond: %s\n\n%s", problem.toUtf8().constData(), Usage);
    return quillon::ExitUsage;
}

// The command, once its arguments are known good. service: run by the
// Windows service control manager, whose lines go to the service's logs.
int Perform(const QString& command, const QStringList& args, bool system, bool service)
{
    // An installed copy cannot write beside itself: the per-user data folder
    // is used then, as the window does.
    const quillon::AppPaths paths =
        system ? quillon::SystemServicePaths()
               : quillon::AppPaths::ForExecutable(QCoreApplication::applicationFilePath(),
                                                  quillon::DefaultDataFolder());
    quillon::ApplyLanguage(quillon::ChooseLanguage(paths.SettingsFile()));
#ifdef _WIN32
    // No unit makes the service's folders on Windows: the run makes them, or
    // takes over those it finds (any user may make folders in ProgramData),
    // before it writes anything there, the log included.
    quillon::ServiceFolders folders;
    if (system && command == QLatin1String("run"))
        folders = quillon::PrepareServiceFolders(service);
#endif
    quillon::ConsoleLog out(stdout);
    quillon::ConsoleLog err(stderr);
#ifdef _WIN32
    std::unique_ptr<quillon::winservice::ServiceLog> serviceLog;
    if (service) {
        // The event log takes the lines whatever became of the logs folder.
        serviceLog = std::make_unique<quillon::winservice::ServiceLog>(
            folders.logsReady ? quillon::SystemLogFolder() : QString());
        serviceLog->Attach(out, err);
    }
    for (const QString& note : folders.notes)
        err.Line(QStringLiteral("Warning: %1").arg(note));
    if (!folders.problem.isEmpty()) {
        err.Line(folders.problem);
        return quillon::ExitUsage;
    }
#else
    Q_UNUSED(service);
#endif
    if (system) {
        if (const QString problem = quillon::SystemSettingsProblem(paths.SettingsFile());
            !problem.isEmpty()) {
            err.Line(problem);
            return quillon::ExitUsage;
        }
    }
    // No secret store serves a system service (it has no session to unlock
    // one): its password stays in its settings file, which only root and the
    // service's group may read, on Windows protected with DPAPI as well.
    quillon::SystemCredentialStore credentials;
    const std::unique_ptr<quillon::CredentialStore> systemPasswords =
        system ? quillon::SystemPasswordStore(paths.SettingsFile()) : nullptr;
    quillon::ClientCore core(paths, system ? systemPasswords.get() : &credentials);
    // The window marks the services reachable when it shows; quillond has no
    // show, so it does so at its start.
    core.MarkServicesReachable();
    // Every status text, from any command, is one line of the output; the
    // tunnel client's output is one line per line it wrote (its reads as they
    // came are for the window's log).
    core.Hub().AddStatusListener(&core.Hub(), [&out](const quillon::StatusEntry& entry) {
        if (entry.kind != quillon::StatusEntry::Kind::ClientOutput)
            out.Line(entry.text, entry.kind == quillon::StatusEntry::Kind::ClientLine);
    });

    const quillon::DaemonScope scope = system ? quillon::DaemonScope::System : quillon::DaemonScope::User;
    if (command == QLatin1String("run"))
        return quillon::RunCommand(core, out, err, scope);
    if (command == QLatin1String("login"))
        return quillon::LoginCommand(core, out, err, args.value(0), scope);
    if (command == QLatin1String("logout"))
        return quillon::LogoutCommand(core, out, err, scope);
    if (command == QLatin1String("diagnostics"))
        return quillon::DiagnosticsCommand(core);
    return quillon::StatusCommand(paths, scope);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillon"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();

    if (args.isEmpty())
        return UsageError(QStringLiteral("no command given"));
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        if (!args.isEmpty())
            return UsageError(QStringLiteral("--help takes no arguments"));
        std::fputs(Usage, stdout);
        return quillon::ExitOk;
    }
    if (command == QLatin1String("--version")) {
        if (!args.isEmpty())
            return UsageError(QStringLiteral("--version takes no arguments"));
        std::printf("quillond %s\n", qPrintable(quillon::ClientCore::ClientVersion()));
        return quillon::ExitOk;
    }
#ifdef _WIN32
    if (command == QLatin1String("install-service") || command == QLatin1String("uninstall-service")) {
        if (!args.isEmpty())
            return UsageError(QStringLiteral("%1 takes no arguments").arg(command));
        quillon::ConsoleLog out(stdout);
        quillon::ConsoleLog err(stderr);
        return command == QLatin1String("install-service")
                   ? quillon::winservice::InstallService(QCoreApplication::applicationFilePath(), out, err)
                   : quillon::winservice::UninstallService(out, err);
    }
    // Only the service control manager's command line carries it.
    const bool underManager = args.removeAll(QLatin1String(quillon::winservice::ManagerArgument)) > 0;
#else
    const bool underManager = false;
#endif
    // --system may stand anywhere after the command.
    const bool system = args.removeAll(QStringLiteral("--system")) > 0;
    if (underManager && (command != QLatin1String("run") || !system))
        return UsageError(QStringLiteral("--service goes with `run --system` only"));
    const bool takesAccount = command == QLatin1String("login");
    if (command != QLatin1String("run") && command != QLatin1String("login") &&
        command != QLatin1String("logout") && command != QLatin1String("status") &&
        command != QLatin1String("diagnostics"))
        return UsageError(QStringLiteral("unknown command '%1'").arg(command));
    if (args.size() > (takesAccount ? 1 : 0) ||
        (takesAccount && !args.isEmpty() && args.first().startsWith('-')))
        return UsageError(QStringLiteral("unexpected argument '%1'").arg(args.last()));

    if (system && command == QLatin1String("diagnostics"))
        return UsageError(QStringLiteral("diagnostics takes no --system"));

#ifdef _WIN32
    // Under the service control manager from the start: whatever ends the
    // run, the manager hears of it as a stop with its code, never as a crash
    // (which it would answer with a restart).
    if (underManager) {
        quillon::ConsoleLog err(stderr);
        return quillon::winservice::RunUnderServiceManager(
            [&] { return Perform(command, args, system, true); }, err);
    }
#endif
    return Perform(command, args, system, false);
}
