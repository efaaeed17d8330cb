// quillond's output: one line per text, each with a local time stamp, so that
// the journal of a service holds the same history the window's log shows.
// The tunnel client's output arrives in reads cut anywhere; it is put back
// into its lines, one journal line per line the client wrote.
#pragma once

#include "tunnel/OutputLines.h"

#include <QString>
#include <cstdio>
#include <functional>

namespace quillon {

class ConsoleLog
{
public:
    // An unfinished line of the client's output waits for its end up to this
    // length; longer, it is written as it is.
    static constexpr qsizetype MaxPendingLine = OutputLines::MaxPendingLine;

    explicit ConsoleLog(std::FILE* out = stdout) : m_out(out) {}
    // "2026-12-13 05:59:01 text", flushed at once (the journal reads a pipe).
    // Line breaks inside a text become spaces, so one text is one line. An
    // unfinished line of client output is written first.
    void Line(const QString& text);
    // A piece of the tunnel client's output: every line it completes is one
    // Line (without its CR LF or LF; empty lines are left out), the rest
    // waits for the next piece.
    void ClientOutput(const QString& piece);
    // Writes an unfinished line of client output now.
    void Flush();

    // Where every line goes as well (the Windows service's event log and log
    // file): the line as written, without its line break; the text alone;
    // whether it is a line of the tunnel client's output.
    using Tee = std::function<void(const QString& line, const QString& text, bool clientOutput)>;
    void SetTee(Tee tee) { m_tee = std::move(tee); }

private:
    void Write(const QString& text, bool clientOutput);

    std::FILE* m_out;
    OutputLines m_clientLines;
    Tee m_tee;
};

} // namespace quillon
