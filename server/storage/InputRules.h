// Checks applied to every value that reaches the back end, from the command
// line or from a remote call. Texts are UTF-8.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace quillon::backend {

namespace InputRules {

// Whole number as the client's integer conversion reads it: optional blanks
// around, optional sign, decimal digits or hexadecimal after "$", "0x" or "0X".
// Empty optional when the text is not such a number or does not fit 32 bits.
std::optional<long long> ParseClientInteger(const std::string& text);

// Port 1..65535 in the client's integer syntax.
std::optional<int> ParsePort(const std::string& text);

// A character that moves, hides or reorders what a reader sees rather than
// showing itself: every control and format character (Unicode categories Cc
// and Cf: C0 and C1 controls, DEL, zero-width characters, bidi embeddings,
// overrides and isolates, the byte-order mark, ...) and the line and
// paragraph separators.
bool IsControlOrFormat(long codePoint);

// Valid UTF-8 without any control or format character (no line breaks, no
// NUL, no bidi override), at most maxBytes long. Such texts end up in the
// client's tunnel configuration, its windows and the operator's listing,
// where a line break would inject lines and an override would reorder them.
bool IsPlainText(const std::string& text, std::size_t maxBytes);

// A text the client reports about itself (computer name, MAC, ...), made
// safe for the event log: C0 control characters, DEL, bytes that are not
// UTF-8 and the backslash itself become \xHH (the backslash \\), the other
// control and format characters \uHHHH (\UHHHHHHHH beyond U+FFFF), so nothing stored can break a line,
// reorder or hide text, and every escape reads back unambiguously. Cut to at
// most maxBytes between characters, never inside one or inside an escape.
std::string EventText(const std::string& text, std::size_t maxBytes);

// text between double quotes for the operator's listing, escaped as
// EventText does (without a length limit) and with \" for a quote mark, so a
// field can neither end early nor hide anything whatever the database holds.
std::string Quoted(const std::string& text);

// time as "YYYY-MM-DDTHH:MM:SSZ" (UTC), the form events are stored in.
std::string UtcIso(std::chrono::system_clock::time_point time);

// Number of UTF-16 code units of a valid UTF-8 text (the client counts so).
std::size_t Utf16Length(const std::string& utf8);

// Trims ASCII blanks and control characters at both ends.
std::string Trim(const std::string& text);

// "YYYY-MM-DD" naming a real calendar day.
bool IsIsoDate(const std::string& text);

// Today's local date as "YYYY-MM-DD".
std::string TodayIso();

// A relay or account identifier for the command line: 1..64 of [A-Za-z0-9_.-].
bool IsIdentifier(const std::string& text);

} // namespace InputRules

} // namespace quillon::backend
