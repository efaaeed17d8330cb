#include "support/SystemCredentialStore.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace quillon {

namespace {

// QtKeychain jobs are asynchronous; the callers (the sign-in sequence, the
// automatic login) are plain blocking steps on the GUI thread, so each job is
// run to its end in a local event loop. Without a D-Bus session a job fails
// within milliseconds, so this never hangs a headless machine.
void runToEnd(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    // Secrets never fall back to a plain-text file behind our back: the caller
    // decides what happens when no store is reachable.
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

SystemCredentialStore::SystemCredentialStore(QString service) : m_service(std::move(service)) {}

CredentialStore::ReadResult SystemCredentialStore::readPassword(const QString& account, QString& password)
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(account);
    runToEnd(job);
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

bool SystemCredentialStore::writePassword(const QString& account, const QString& password)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(account);
    job.setTextData(password);
    runToEnd(job);
    return job.error() == QKeychain::NoError;
}

} // namespace quillon
