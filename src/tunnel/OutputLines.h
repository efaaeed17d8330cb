// The tunnel client's output arrives in reads cut anywhere; this puts it back
// into the lines the client wrote. Every line a piece completes comes out
// whole, without its CR LF or LF (empty lines are left out); the rest waits
// for the next piece.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace quillon {

class OutputLines
{
public:
    // An unfinished line waits for its end up to this length; longer, it
    // comes out as it is (a client that never ends its line cannot hold its
    // output back, nor grow this buffer, without end).
    static constexpr qsizetype MaxPendingLine = 4096;

    QStringList Feed(QStringView piece);
    // The unfinished line, taken out; empty when there is none.
    QString TakeRest();

private:
    QString m_pending;
};

} // namespace quillon
