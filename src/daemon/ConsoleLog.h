// quillond's output: one line per text, each with a local time stamp, so that
// the journal of a service holds the same history the window's log shows.
// The tunnel client's output comes here already cut into the lines it wrote,
// one journal line per line.
#pragma once

#include <QString>
#include <cstdio>
#include <functional>

namespace quillon {

class ConsoleLog
{
public:
    explicit ConsoleLog(std::FILE* out = stdout) : m_out(out) {}
    // "2026-12-13 05:59:01 text", flushed at once (the journal reads a pipe).
    // Line breaks inside a text become spaces, so one text is one line.
    // clientOutput: a line the tunnel client wrote.
    void Line(const QString& text, bool clientOutput = false);

    // Where every line goes as well (the Windows service's event log and log
    // file): the line as written, without its line break; the text alone;
    // whether it is a line of the tunnel client's output.
    using Tee = std::function<void(const QString& line, const QString& text, bool clientOutput)>;
    void SetTee(Tee tee) { m_tee = std::move(tee); }

private:
    std::FILE* m_out;
    Tee m_tee;
};

} // namespace quillon
