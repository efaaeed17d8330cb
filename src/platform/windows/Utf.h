// Text crosses the platform boundary as UTF-8; the Windows calls take UTF-16.
// These two conversions are the only place where the two meet.
#pragma once

#include <string>

namespace quillon::platform::win {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
std::string Narrow(const wchar_t* utf16, std::size_t length);

// The system's text for an error code (GetLastError), in UTF-8, without the
// trailing line break.
std::string ErrorText(unsigned long code);

// A path with '/' turned into '\', for the calls that do not accept both.
std::wstring NativePath(const std::string& utf8Path);

} // namespace quillon::platform::win
