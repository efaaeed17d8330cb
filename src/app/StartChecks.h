// Checks made before the window is built.
#pragma once

#include <QString>

namespace quillon {

class Prompter;

// The text shown when the window starts while quillond runs.
QString DaemonRunsText();

// The text shown when the window starts while the system service runs.
QString SystemServiceRunsText();

// True when the system service runs (any user's), or quillond runs for this
// user: the prompter has then told the user, and the window must not start,
// because the service keeps the machine's tunnel, and this user's quillond
// supervises the same tunnel client and they would kill each other's.
bool RefuseWhileDaemonRuns(Prompter& prompter);

} // namespace quillon
