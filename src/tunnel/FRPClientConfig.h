// The tunnel client's configuration: the relay values of the last sign-in and
// one section per mapping row whose check box is set, in the INI dialect of
// the frp client (with privilege_token).
#pragma once

#include <QString>
#include <QStringList>

namespace quillon {

class MappingTableModel;

struct RelayValues
{
    QString serverAddr; // RelayIPv4
    QString serverPort; // RelayListenPort
    QString token;      // RelayPrivilegeToken
};

// Replaces ns with the configuration's lines. Values are inserted unchanged
// (not trimmed, quoted or escaped), which is what the client reads; a value
// holding CR, LF or NUL would therefore add lines of its own, so such a value
// refuses the whole configuration: false, ns empty and refusal naming the
// value. ipv6: the window's CB_IPV6 option.
bool BuildFRPClientCfg(QStringList& ns, const RelayValues& relay, const MappingTableModel& grid, bool ipv6,
                       QString* refusal = nullptr);

// The lines as the file holds them: every line, the last one too, ended by
// CR LF, UTF-8 without byte-order mark.
QByteArray FRPClientCfgBytes(const QStringList& ns);

} // namespace quillon
