// Name matching of path components and item names in the client package.
#pragma once

#include <QString>

namespace quillon {

// True when the stored name answers the search name: an empty search name
// matches everything, a non-empty one never matches an empty stored name;
// ASCII letters compare without regard to case; a search name holding "*"
// (any run) or "?" (any one character) is matched as a pattern against the
// whole stored name, otherwise the names must be equal.
bool ObjectNameMatches(const QString& searchName, const QString& storedName);

} // namespace quillon
