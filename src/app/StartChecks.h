// Checks made before the window is built.
#pragma once

#include <QString>

namespace quillon {

class Prompter;

// The text shown when the window starts while quillond runs.
QString DaemonRunsText();

// What the window says of the system service when asked to sign in while the
// service keeps the machine's tunnel.
QString SystemServiceRunsText();

// True when quillond runs for this user: the prompter has then told the
// user, and the window must not start, because that quillond supervises the
// same tunnel client and they would kill each other's. (While the machine's
// system service runs, the window starts and shows the service's tunnel.)
bool RefuseWhileDaemonRuns(Prompter& prompter);

// The record of the machine's system service while it runs (the window then
// shows the service's tunnel); empty when it does not run.
QString RunningSystemServiceRecord();

} // namespace quillon
