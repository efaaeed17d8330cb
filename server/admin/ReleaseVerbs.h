// Publishing signed client releases: the operator's key pair, signing a
// release folder into its information file (`serve --files` publishes that
// folder under /files/ for the client's upgrader).
#pragma once

#include "admin/AdminCommands.h"

namespace quillon::backend {

namespace ReleaseVerbs {

// gen-key --out FILE: writes a new Ed25519 private key (hexadecimal seed) to
// FILE, readable by its owner only, and prints "public-key HEX" for the
// client's UpdatePublicKey setting (or the QUILLON_UPDATE_PUBLIC_KEY build
// value). The private key is never printed.
int GenKey(const AdminCommands::Options& o);

// sign-release --key FILE --dir DIR --version-date MM/DD/YYYY [--base-url URL]
//   [--files NAME,NAME...] [--info NAME]
// Lists the named files of DIR (default: every regular file of DIR but the
// information file) with size and SHA-256, signs the list and writes the
// information file DIR/NAME (default info.json). URL + file name is each
// file's download address; without URL the bare name, relative to the
// information file's address.
int SignRelease(const AdminCommands::Options& o);

} // namespace ReleaseVerbs

} // namespace quillon::backend
