#include "support/SystemCredentialStore.h"

#include <QEventLoop>
#include <memory>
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
//
// The loop can also end before the job does: QCoreApplication::quit (a stop
// of quillond) ends every loop of the thread. The job's error then still
// reads "no error" and its data is empty, which is no answer at all; false
// tells the caller so. Such a job is still under way inside QtKeychain and
// must outlive its answer: it deletes itself once that has come. On true the
// caller owns the job.
bool RunToEnd(QKeychain::Job* job)
{
    job->setAutoDelete(false);
    // Secrets never fall back to a plain-text file behind our back: the caller
    // decides what happens when no store is reachable.
    job->setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    // The loop is the context: the connection goes with it.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&loop, &finished] {
        finished = true;
        loop.quit();
    });
    job->start();
    // X11ExcludeTimers, despite its name, keeps timers out on both Unix event
    // dispatchers (GLib and plain).
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers);
    if (!finished)
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
    return finished;
}

} // namespace

SystemCredentialStore::SystemCredentialStore(QString service) : m_service(std::move(service)) {}

CredentialStore::ReadResult SystemCredentialStore::ReadPassword(const QString& account, QString& password)
{
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(account);
    if (!RunToEnd(job))
        return ReadResult::Unavailable;
    const std::unique_ptr<QKeychain::ReadPasswordJob> owned(job);
    switch (job->error()) {
    case QKeychain::NoError:
        password = job->textData();
        return ReadResult::Found;
    case QKeychain::EntryNotFound:
        return ReadResult::NotFound;
    default:
        return ReadResult::Unavailable;
    }
}

bool SystemCredentialStore::WritePassword(const QString& account, const QString& password)
{
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(account);
    job->setTextData(password);
    if (!RunToEnd(job))
        return false;
    const std::unique_ptr<QKeychain::WritePasswordJob> owned(job);
    return job->error() == QKeychain::NoError;
}

bool SystemCredentialStore::ForgetPassword(const QString& account)
{
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(account);
    if (!RunToEnd(job))
        return false;
    const std::unique_ptr<QKeychain::DeletePasswordJob> owned(job);
    return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
}

} // namespace quillon
