// `quillond diagnostics`: the report the log window copies, from what
// quillond keeps between its runs (the record of `quillond run`) and the
// settings.
#include "core/ClientCore.h"
#include "core/DaemonState.h"
#include "core/Diagnostics.h"
#include "daemon/DaemonCommands.h"
#include "model/ClientCause.h"

#include <QCoreApplication>
#include <cstdio>

namespace quillon {

int DiagnosticsCommand(ClientCore& core)
{
    Diagnostics report;
    const std::optional<DaemonState> state = DaemonState::Load(core.Paths().DaemonStateFile());
    // The recorded state is live only while the quillond that wrote it runs.
    const bool up = state && state->tunnelUp && OtherDaemonRuns();
    if (!state) {
        report.tunnel = QCoreApplication::translate("Diagnostics", "没有 quillond 的登录记录");
    } else {
        report.tunnel = QStringLiteral("%1, %2 (%3)")
                            .arg(state->userName.isEmpty() ? QStringLiteral("-") : state->userName,
                                 up ? QStringLiteral("up") : QStringLiteral("down"), state->updated);
        if (const QString file = CauseText(CauseFromKey(state->clientCause)); !file.isEmpty())
            report.tunnel += QStringLiteral(", ") + file;
        for (const DaemonState::Mapping& m : state->mappings)
            report.mappings.append({m.name, m.type, m.publicAddress, m.local,
                                    up ? m.live : QStringLiteral("down"), up ? m.reason : QString(),
                                    up ? CauseText(CauseFromKey(m.cause)) : QString()});
    }
    // quillond writes its status lines to its output, which the service
    // manager's journal keeps.
    report.statusLines << QCoreApplication::translate("Diagnostics",
                                                      "quillond 的状态行见其输出或服务日志（journalctl）。");
    report.serviceAddresses = core.ServiceAddresses();
    report.secrets = Diagnostics::KnownSecrets(core);
    const QByteArray bytes = report.Text().toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    return ExitOk;
}

} // namespace quillon
