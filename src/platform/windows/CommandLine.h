// Building a Windows command line from an argument vector. A Windows program
// receives one string and splits it itself (CommandLineToArgvW and the C
// runtime use the same rules), so every argument is quoted such that the
// split gives it back unchanged.
#pragma once

#include <string>
#include <vector>

namespace quillon::platform::win {

// One argument: unchanged when it has no blank, tab, line break or quote and
// is not empty; otherwise in quotes, with '"' as \" and the backslashes before
// a quote (or before the closing quote) doubled.
std::wstring QuoteArgument(const std::wstring& argument);

// The arguments quoted and joined by single blanks.
std::wstring BuildCommandLine(const std::vector<std::wstring>& argv);

} // namespace quillon::platform::win
