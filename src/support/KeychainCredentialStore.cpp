#include "support/KeychainCredentialStore.h"

#include <QEventLoop>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <functional>
#include <memory>

namespace quillon {

namespace {

// QtKeychain jobs are asynchronous, but the callers (the dialog sign-in, the
// automatic login) are plain blocking steps on the GUI thread. Waiting for a
// job in a local event loop there would dispatch the window's timers (the
// supervision tick, the sign-in timers, the update check) in the middle of a
// sign-in. So each job runs to its end on a short-lived thread of its own,
// with that thread's event loop, while the calling thread only waits and
// dispatches nothing. Without a D-Bus session a job fails within
// milliseconds, so this never hangs a headless machine.
//
// setUp configures the job (created on the worker thread, which owns its
// D-Bus traffic); collect reads its outcome there once it has finished.
template <typename Job>
void runToEnd(const QString& service, const std::function<void(Job&)>& setUp,
              const std::function<void(const Job&)>& collect)
{
    std::unique_ptr<QThread> worker(QThread::create([&] {
        Job job(service);
        job.setAutoDelete(false);
        // Secrets never fall back to a plain-text file behind our back: the
        // caller decides what happens when no store is reachable.
        job.setInsecureFallback(false);
        setUp(job);
        QEventLoop loop;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        job.start();
        loop.exec();
        collect(job);
    }));
    worker->start();
    worker->wait();
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : m_service(std::move(service)) {}

CredentialStore::ReadResult KeychainCredentialStore::readPassword(const QString& account, QString& password)
{
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
    runToEnd<QKeychain::ReadPasswordJob>(
        m_service, [&](QKeychain::ReadPasswordJob& job) { job.setKey(account); },
        [&](const QKeychain::ReadPasswordJob& job) {
            error = job.error();
            text = job.textData();
        });
    switch (error) {
    case QKeychain::NoError:
        password = text;
        return ReadResult::Found;
    case QKeychain::EntryNotFound:
        return ReadResult::NotFound;
    default:
        return ReadResult::Unavailable;
    }
}

bool KeychainCredentialStore::writePassword(const QString& account, const QString& password)
{
    QKeychain::Error error = QKeychain::OtherError;
    runToEnd<QKeychain::WritePasswordJob>(
        m_service,
        [&](QKeychain::WritePasswordJob& job) {
            job.setKey(account);
            job.setTextData(password);
        },
        [&](const QKeychain::WritePasswordJob& job) { error = job.error(); });
    return error == QKeychain::NoError;
}

} // namespace quillon
