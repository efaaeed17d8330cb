// The bits of the freedesktop.org desktop entry format that the autostart
// entry and the desktop launcher need.
#pragma once

#include <string>

namespace quillon::platform::desktop_entry {

// One argument of an Exec= value: always quoted, with '"', '`', '$' and '\'
// escaped inside the quotes, '%' doubled (field codes), and the result escaped
// once more as a string value ('\' doubled, control characters as \n \t \r).
std::string QuoteExecArgument(const std::string& argument);

// The program of an Exec= value as written in the file: string escapes
// resolved, then the first argument unquoted. Empty when there is none.
std::string ExecProgram(const std::string& execValue);

// Value of key in the "[Desktop Entry]" group of the file's text; found is
// false when the group or the key is missing.
std::string EntryValue(const std::string& fileText, const std::string& key, bool* found = nullptr);

// Writes text to path through a temporary file in the same folder and a
// rename, with the given permission bits; false on any failure.
bool WriteFileAtomically(const std::string& path, const std::string& text, unsigned mode);

// Creates folder and its missing parents (0700 for new ones); false on failure.
bool MakeFolders(const std::string& folder);

} // namespace quillon::platform::desktop_entry
