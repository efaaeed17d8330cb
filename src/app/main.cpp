// Program entry: one running instance per executable file name.
#include "app/StartChecks.h"
#include "app/TfrmMainClient.h"
#include "core/ClientCore.h"
#include "dialogs/Prompter.h"
#include "platform/Processes.h"
#include "support/AppPaths.h"
#include "support/Language.h"
#include "support/SystemCredentialStore.h"
#include "update/Upgrader.h"

#include <QApplication>

namespace {

int RunClient(int argc, char* argv[])
{
    // Started by an upgrade: the old copy is closing, and it counts as a
    // running instance of this name until it has ended.
    quillon::WaitForUpgradedPredecessor(30000);
    // The process walk needs nothing of Qt, so a refused second start ends
    // before any window system connection is made.
    std::string exe = quillon::platform::CurrentExecutablePath();
    if (exe.empty())
        exe = argv[0];
    if (quillon::platform::GetProcessCountByName(exe.substr(exe.find_last_of("/\\") + 1)) > 1)
        return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    // The language comes first: the refusal below already speaks in it.
    const quillon::AppPaths paths =
        quillon::AppPaths::ForExecutable(QApplication::applicationFilePath(), quillon::DefaultDataFolder());
    quillon::ApplyLanguage(quillon::ChooseLanguage(paths.SettingsFile()));
    quillon::MessageBoxPrompter prompter;
    if (quillon::RefuseWhileDaemonRuns(prompter))
        return 1;
    // The window hides to the tray; only its explicit exit ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // What the last upgrade moved aside and could not remove while it ran
    // (on Windows the old program itself), as that upgrade listed it. Only
    // those files go: the folder is not searched, so a NAME.old of the
    // user's own beside a portable copy stays.
    quillon::RemoveUpgradeLeftovers(paths.UpgradeLeftoversFile());
    quillon::SystemCredentialStore credentials;
    quillon::ClientCore core(paths, &credentials);
    quillon::MainWindowOptions options;
    options.prompter = &prompter;
    // The machine's system service, whichever user it runs as, keeps the
    // tunnel: a second one of the same account would take its mappings from
    // the relay.
    options.serviceRecord = quillon::RunningSystemServiceRecord();

    quillon::TfrmMainClient window(core, options);
    window.show();
    app.exec();
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Everything of the run is gone before the program ends.
    return quillon::platform::EndProgram(RunClient(argc, argv));
}
