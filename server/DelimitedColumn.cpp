/*
 * Turns a list of strings into one comma-separated line and back: Join quotes any entry holding a
 * comma, a quote or a byte up to 32, doubling inner quotes, and Split undoes that, skipping blanks
 * around entries.
 */
#include "DelimitedColumn.h"

namespace DelimitedColumn {

namespace {

bool NeedsQuotes(const std::string& entry)
{
    for (char c : entry) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 32 || c == ',' || c == '"')
            return true;
    }
    return false;
}

} // namespace

std::string Join(const std::vector<std::string>& entries)
{
    std::string out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i)
            out.push_back(',');
        const std::string& e = entries[i];
        // A lone empty entry is written as two quotes, so it differs from an empty list, which
        // Join writes as an empty string.
        if (NeedsQuotes(e) || (e.empty() && entries.size() == 1)) {
            out.push_back('"');
            for (char c : e) {
                if (c == '"')
                    out.push_back('"');
                out.push_back(c);
            }
            out.push_back('"');
        } else {
            out += e;
        }
    }
    return out;
}

std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> out;
    auto isBlank = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 1 && u <= 32;
    };
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && isBlank(text[i]))
        ++i;
    while (i < n) {
        std::string entry;
        if (text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        entry.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                entry.push_back(text[i++]);
            }
        } else {
            // Unquoted entries stop at a comma or blank, so a,,b reads back as a, an empty entry
            // and b.
            while (i < n && text[i] != ',' && !isBlank(text[i]))
                entry.push_back(text[i++]);
        }
        out.push_back(entry);
        while (i < n && isBlank(text[i]))
            ++i;
        if (i < n && text[i] == ',') {
            // A comma as the last byte means a trailing empty entry: Join of a and an empty string
            // gives "a,", which splits back to both.
            if (i == n - 1)
                out.emplace_back();
            ++i;
            while (i < n && isBlank(text[i]))
                ++i;
        }
    }
    return out;
}

} // namespace DelimitedColumn
