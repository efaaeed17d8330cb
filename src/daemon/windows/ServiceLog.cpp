/*
 * Copies each line that the service's stdout and stderr logs pass on, once Attach has hooked them,
 * into the rotating file when a folder was given, and into the event log unless it is the tunnel
 * client's output.
 */
#include "daemon/windows/ServiceLog.h"

#include <QDir>
#include <windows.h>

namespace quillon::winservice {

namespace {

constexpr qint64 LogFileBytes = 1024 * 1024;
constexpr int LogFilesKept = 3;
// The one message of the source: its text is the line itself.
constexpr DWORD LineEventId = 1;

} // namespace

// A failed registration leaves m_eventSource null, and Write then still writes the file but skips
// the event log.
ServiceLog::ServiceLog(const QString& logFolder) : m_eventSource(::RegisterEventSourceW(nullptr, L"Quillon"))
{
    // The file is opened at the first line.
    if (!logFolder.isEmpty())
        m_file.emplace(QDir(logFolder).filePath(QStringLiteral("quillond.log")), LogFileBytes, LogFilesKept);
}

ServiceLog::~ServiceLog()
{
    if (m_eventSource)
        ::DeregisterEventSource(m_eventSource);
}

void ServiceLog::Attach(ConsoleLog& out, ConsoleLog& err)
{
    out.SetTee(
        [this](const QString& line, const QString& text, bool client) { Write(line, text, client, false); });
    err.SetTee(
        [this](const QString& line, const QString& text, bool client) { Write(line, text, client, true); });
}

void ServiceLog::Write(const QString& line, const QString& text, bool clientOutput, bool error)
{
    if (m_file)
        m_file->Append(line);
    if (clientOutput || !m_eventSource)
        return;
    // The event log takes the bare text and the file the whole line; the wide copy must outlive
    // the ReportEventW call.
    const std::wstring wide = text.toStdWString();
    const wchar_t* strings[] = {wide.c_str()};
    ::ReportEventW(m_eventSource, error ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE, 0, LineEventId,
                   nullptr, 1, 0, strings, nullptr);
}

} // namespace quillon::winservice
