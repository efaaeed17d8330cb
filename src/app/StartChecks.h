// Checks made before the window is built.
#pragma once

#include <QString>

namespace quillon {

class Prompter;

// The text shown when the window starts while quillond runs.
QString DaemonRunsText();

// True when quillond runs for this user: the prompter has then told the user,
// and the window must not start, because both supervise the same tunnel
// client and would kill each other's.
bool RefuseWhileDaemonRuns(Prompter& prompter);

} // namespace quillon
