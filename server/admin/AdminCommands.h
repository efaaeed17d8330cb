// The operator's verbs on the back end's database file. Each returns the
// process exit code and prints what it created (ids) on stdout, problems on
// stderr.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quillon::backend {

namespace AdminCommands {

using Options = std::map<std::string, std::string>;

int AddRelay(const Options& o);
int AddAccount(const Options& o);
int AddMapping(const Options& o);
int SetAdvert(const Options& o);
int SetUpdateAddress(const Options& o);
int DisableAccount(const Options& o);
int List(const Options& o);

} // namespace AdminCommands

} // namespace quillon::backend
