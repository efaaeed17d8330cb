// The machine's public address as the operator's address service reports it.
#pragma once

#include <QString>

namespace quillon {

// The connectivity check: a TCP connect within timeoutMs to the host and port
// of url (the port of its scheme when it names none).
bool CheckInternetConnection(const QString& url, int timeoutMs);

// GETs url and gives back the whole body as UTF-8 text, exactly as received;
// empty on any failure (no connection, a status other than 2xx, timeout).
QString FetchUrlText(const QString& url);

// Connectivity check against connectivityUrl, then the GET of publicIpUrl;
// empty when either fails.
QString FetchPublicIP(const QString& connectivityUrl, const QString& publicIpUrl);

} // namespace quillon
