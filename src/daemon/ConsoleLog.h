// quillond's output: one line per text, each with a local time stamp, so that
// the journal of a service holds the same history the window's log shows.
// The tunnel client's output comes here already cut into the lines it wrote,
// one journal line per line.
#pragma once

#include <QString>
#include <cstdio>

namespace quillon {

class ConsoleLog
{
public:
    explicit ConsoleLog(std::FILE* out = stdout) : m_out(out) {}
    // "2026-12-13 05:59:01 text", flushed at once (the journal reads a pipe).
    // Line breaks inside a text become spaces, so one text is one line.
    void Line(const QString& text);

private:
    std::FILE* m_out;
};

} // namespace quillon
