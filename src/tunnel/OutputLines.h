// The tunnel client's output arrives in reads cut anywhere; this puts it back
// into the lines the client wrote. Every line a piece completes comes out
// whole, without its CR LF or LF (empty lines are left out); the rest waits
// for the next piece.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace quillon {

struct OutputLine
{
    QString text;
    // False for a part of a line longer than OutputLines::MaxPendingLine: no
    // line the client writes about its mappings is that long, so readers of
    // its meaning skip it while a log still shows it.
    bool whole = true;
    bool operator==(const OutputLine&) const = default;
};

class OutputLines
{
public:
    // An unfinished line waits for its end up to this length; longer, it
    // comes out in parts of this length (a client that never ends its line
    // cannot hold its output back, nor grow this buffer, without end), the
    // part that ends it included.
    static constexpr qsizetype MaxPendingLine = 4096;

    QList<OutputLine> Feed(QStringView piece);
    // The unfinished line, taken out; empty text when there is none.
    OutputLine TakeRest();

private:
    QString m_pending;
    bool m_long = false; // the pending text continues a line given out in parts
};

} // namespace quillon
