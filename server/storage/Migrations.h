// The database schema as numbered steps. A fresh database runs them all; an
// existing one runs the steps after the highest number in its schema_version
// table, at the start of every process that opens it (replicas and admin
// verbs alike, one at a time). A released step is never edited: a change to
// the schema is a new step.
#pragma once

#include "storage/SqlConnection.h"

namespace quillon::backend {

namespace Migrations {

// Number of the newest step.
int Latest();
// Brings the schema up to Latest().
void Run(SqlConnection& sql);
// The step the schema is at (0 for an empty database).
int Current(SqlConnection& sql);

} // namespace Migrations

} // namespace quillon::backend
