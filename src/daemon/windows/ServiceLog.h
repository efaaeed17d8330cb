// Where the Windows service's lines go, as it has no console: every line
// (the tunnel client's too) into %ProgramData%\Quillon\logs\quillond.log,
// rotated at 1 MB with three older files kept; quillond's own lines also
// into the Windows event log (Application, source "Quillon"), error output
// as errors. The client's output stays out of the event log: frpc speaks of
// every connection, and the event log is the machine's.
#pragma once

#include "daemon/ConsoleLog.h"
#include "daemon/RotatingLog.h"

#include <optional>

namespace quillon::winservice {

class ServiceLog
{
public:
    // logFolder: where quillond.log goes, made beforehand (the service's
    // own, see PrepareServiceFolders); empty: the event log alone.
    explicit ServiceLog(const QString& logFolder);
    ~ServiceLog();
    ServiceLog(const ServiceLog&) = delete;
    ServiceLog& operator=(const ServiceLog&) = delete;

    // Sends out's and err's lines here as well.
    void Attach(ConsoleLog& out, ConsoleLog& err);

private:
    void Write(const QString& line, const QString& text, bool clientOutput, bool error);

    std::optional<RotatingLog> m_file;
    void* m_eventSource;
};

} // namespace quillon::winservice
