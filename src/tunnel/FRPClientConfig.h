// The tunnel client's configuration: the relay of the last sign-in and one
// section per mapping, in the INI dialect of the frp client (with
// privilege_token).
#pragma once

#include "model/Mapping.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quillon {

// Replaces ns with the configuration's lines. Values are inserted unchanged
// (not trimmed, quoted or escaped), which is what the client reads; a value
// holding CR, LF or NUL would therefore add lines of its own, so such a value
// refuses the whole configuration: false, ns empty and refusal naming the
// value. The relay's address, listen port and token go into the common
// section (its name is not used). ipv6: the window's CB_IPV6 option.
// proxyUrl: the HTTP proxy the client reaches the relay through
// (http_proxy in the common section); empty: none, and not a byte differs.
bool BuildFRPClientCfg(QStringList& ns, const RelayDetails& relay, const QList<Mapping>& mappings, bool ipv6,
                       QString* refusal = nullptr, const QString& proxyUrl = {});

// The lines as the file holds them: every line, the last one too, ended by
// CR LF, UTF-8 without byte-order mark.
QByteArray FRPClientCfgBytes(const QStringList& ns);

} // namespace quillon
