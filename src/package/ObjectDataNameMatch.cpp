#include "package/ObjectDataNameMatch.h"

namespace quillon {

namespace {

// Upper-cases ASCII letters only, so names outside ASCII compare as stored.
inline QChar AsciiUpper(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') ? QChar(char16_t(u - 32)) : c;
}

// Iterative glob with one backtrack point per "*": linear in practice and
// never recursive, so a long pattern of stars cannot exhaust the stack.
bool WildcardMatch(const QString& pattern, const QString& text)
{
    qsizetype p = 0, t = 0;
    qsizetype starP = -1, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || AsciiUpper(pattern[p]) == AsciiUpper(text[t]))) {
            ++p;
            ++t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool ObjectNameMatches(const QString& searchName, const QString& storedName)
{
    if (searchName.isEmpty())
        return true;
    if (storedName.isEmpty())
        return false;
    if (!searchName.contains(u'*') && !searchName.contains(u'?')) {
        if (searchName.size() != storedName.size())
            return false;
        for (qsizetype i = 0; i < searchName.size(); ++i)
            if (AsciiUpper(searchName[i]) != AsciiUpper(storedName[i]))
                return false;
        return true;
    }
    return WildcardMatch(searchName, storedName);
}

} // namespace quillon
