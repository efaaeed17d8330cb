// One column of the mapping table as the client loads it: entries joined by
// commas, read back by a non-strict delimited loader that ends an unquoted
// entry at a comma or at any character of code 1 to 32 and skips such
// characters before an entry. So an entry is written in double quotes (inner
// quotes doubled) whenever it holds a comma, a quote or a character of code
// 0 to 32; and a lone empty entry is written as "" because an empty text loads
// as no entry at all, which would shorten that column by one mapping.
#pragma once

#include <string>
#include <vector>

namespace quillon::backend {

namespace DelimitedColumn {

std::string Join(const std::vector<std::string>& entries);

} // namespace DelimitedColumn

} // namespace quillon::backend
