#include "platform/windows/CommandLine.h"

namespace quillon::platform::win {

std::wstring QuoteArgument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Every backslash before a quote escapes; the quote itself too.
            out.append(backslashes * 2 + 1, L'\\');
            out += L'"';
        } else {
            // Backslashes not followed by a quote stand for themselves.
            out.append(backslashes, L'\\');
            out += c;
        }
        backslashes = 0;
    }
    // The closing quote must not be escaped by trailing backslashes.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::wstring BuildCommandLine(const std::vector<std::wstring>& argv)
{
    std::wstring line;
    for (const std::wstring& a : argv) {
        if (!line.empty())
            line += L' ';
        line += QuoteArgument(a);
    }
    return line;
}

} // namespace quillon::platform::win
