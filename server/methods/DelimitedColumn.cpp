#include "methods/DelimitedColumn.h"

namespace quillon::backend {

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

} // namespace DelimitedColumn

} // namespace quillon::backend
