// Work on a short-lived thread of its own that nobody waits for; what it
// finds comes back through a HandOver. A QThread rather than a detached
// std::thread: the work uses Qt, and on Windows Qt adopts a thread it did not
// start and tears it down at its end in a way that crashed the program (the
// MinGW build, after the update check). The thread object deletes itself once
// the work is done; a thread that cannot be started is the same as work that
// failed: nothing happens.
#pragma once

#include <QThread>

#include <utility>

namespace quillon {

template <typename Work> void StartBackgroundThread(Work&& work)
{
    QThread* thread = QThread::create(std::forward<Work>(work));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace quillon
