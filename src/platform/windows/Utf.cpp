/*
 * Converts between UTF-8 and UTF-16 with the Windows code-page calls, turns system error codes
 * into text and turns '/' paths into native ones. Each conversion calls the system twice: first
 * with no buffer to learn the length, then into a string of exactly that size.
 */
#include "platform/windows/Utf.h"

#include <windows.h>

namespace quillon::platform::win {

std::wstring Widen(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    // A length of zero or less means the input could not be converted; the result is then empty,
    // as for empty input.
    if (n <= 0)
        return {};
    std::wstring out(std::size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string Narrow(const wchar_t* utf16, std::size_t length)
{
    if (!utf16 || length == 0)
        return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16, int(length), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(std::size_t(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16, int(length), out.data(), n, nullptr, nullptr);
    return out;
}

std::string Narrow(const std::wstring& utf16)
{
    return Narrow(utf16.data(), utf16.size());
}

std::string ErrorText(unsigned long code)
{
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // n is the count of characters FormatMessageW wrote, so Narrow gets the exact length.
    std::string result = n && text ? Narrow(text, n) : std::string();
    if (text)
        ::LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    // Without any system text the code itself is reported: for code 42 the result is "error 42".
    return result.empty() ? "error " + std::to_string(code) : result;
}

std::wstring NativePath(const std::string& utf8Path)
{
    std::wstring path = Widen(utf8Path);
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

} // namespace quillon::platform::win
