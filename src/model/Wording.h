// Which words a text is given in. The window, the dialogs, the tray and
// quillond's console speak the user's language; the status log keeps the
// words the program is written in, whatever that language is, so that
// whoever reads a log sent in reads one language.
#pragma once

#include <QCoreApplication>
#include <QString>

namespace quillon {

enum class Wording {
    Translated, // the user's language (the catalogue's English or the text itself)
    Source,     // as written, for the status log
};

// text: a literal marked with QT_TRANSLATE_NOOP(context, ...).
inline QString Worded(const char* context, const char* text, Wording wording)
{
    return wording == Wording::Translated ? QCoreApplication::translate(context, text)
                                          : QString::fromUtf8(text);
}

} // namespace quillon
