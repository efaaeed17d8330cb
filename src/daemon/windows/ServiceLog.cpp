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

ServiceLog::ServiceLog(const QString& logFolder)
    : m_file(QDir(logFolder).filePath(QStringLiteral("quillond.log")), LogFileBytes, LogFilesKept),
      m_eventSource(::RegisterEventSourceW(nullptr, L"Quillon"))
{
    // The file is opened at the first line.
    QDir().mkpath(logFolder);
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
    m_file.Append(line);
    if (clientOutput || !m_eventSource)
        return;
    const std::wstring wide = text.toStdWString();
    const wchar_t* strings[] = {wide.c_str()};
    ::ReportEventW(m_eventSource, error ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE, 0, LineEventId,
                   nullptr, 1, 0, strings, nullptr);
}

} // namespace quillon::winservice
