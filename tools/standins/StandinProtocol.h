// The line protocol between frpc-standin and relay-standin, and the little
// socket helpers both use. Lines end in LF:
//   client: "login <privilege_token>"
//   relay:  "login ok <run id>"              or "login failed <reason>" (then closes)
//   client: "proxy <name> <type> <remote_port>"   (one per proxy section, "-" for none)
//   relay:  "proxy ok <name>"                or "proxy failed <name> <reason>"
// The connection then stays open; either side closing it is a drop.
#pragma once

#include <string>

namespace standin {

// Reads one line (without its LF, CR stripped) from fd; false at end or error.
bool ReadLine(int fd, std::string& line, std::string& pending);
// Writes the whole text; false on error.
bool WriteAll(int fd, const std::string& text);
// "HOST:PORT" -> host and port; false when malformed.
bool SplitHostPort(const std::string& text, std::string& host, int& port);

} // namespace standin
