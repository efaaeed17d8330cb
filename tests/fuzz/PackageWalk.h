// Walks an opened client package the way its readers do: lists every field
// reachable from the default field, looks items up by name and by wildcard
// pattern, reads every item in pieces and seeks inside it. Used by the two
// package fuzz targets (the unwrapped container and the wrapped resource).
#pragma once

#include "package/ObjectDataManager.h"

namespace quillon::fuzz {

void WalkPackage(TObjectDataManager& package);

} // namespace quillon::fuzz
