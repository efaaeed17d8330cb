#include "support/SystemCredentialStore.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace quillon {

namespace {

// QtKeychain jobs are asynchronous; the callers (the dialog sign-in, the
// automatic login) are plain blocking steps on the GUI thread, so each job is
// run to its end in a local event loop. That loop must not dispatch timers:
// the window's timers (the supervision tick, the sign-in timers, the update
// check) would otherwise run in the middle of a sign-in. A timer that falls
// due meanwhile fires once the sign-in has returned to the main loop. The job
// stays on the GUI thread: QtKeychain queues its jobs through one executor
// object and the secret store answers through the event loop of the thread
// that asked, so a short-lived worker thread would leave later jobs waiting.
// Without a D-Bus session a job fails within milliseconds, so this never
// hangs a headless machine.
void RunToEnd(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    // Secrets never fall back to a plain-text file behind our back: the caller
    // decides what happens when no store is reachable.
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    // X11ExcludeTimers, despite its name, keeps timers out on both Unix event
    // dispatchers (GLib and plain).
    loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers);
}

} // namespace

SystemCredentialStore::SystemCredentialStore(QString service) : m_service(std::move(service)) {}

CredentialStore::ReadResult SystemCredentialStore::ReadPassword(const QString& account, QString& password)
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(account);
    RunToEnd(job);
    switch (job.error()) {
    case QKeychain::NoError:
        password = job.textData();
        return ReadResult::Found;
    case QKeychain::EntryNotFound:
        return ReadResult::NotFound;
    default:
        return ReadResult::Unavailable;
    }
}

bool SystemCredentialStore::WritePassword(const QString& account, const QString& password)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(account);
    job.setTextData(password);
    RunToEnd(job);
    return job.error() == QKeychain::NoError;
}

bool SystemCredentialStore::ForgetPassword(const QString& account)
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(account);
    RunToEnd(job);
    return job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
}

} // namespace quillon
