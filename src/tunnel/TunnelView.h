// What the tunnel engine needs from its window: message boxes, status bar
// panels, the user label and the two options of the title bar.
#pragma once

#include "QuillonConfig.h"

#include <QString>
#include <optional>

namespace quillon {

class TunnelView
{
public:
    virtual ~TunnelView() = default;
    // Modal information box titled with the product name, OK button.
    virtual void ShowMessage(const QString& text) = 0;
    // An error that ended an operation unexpectedly (e.g. a short mapping list).
    virtual void ShowError(const QString& text) = 0;
    virtual void SetStatusPanel(int index, const QString& text) = 0;
    // hint: left as it is when not given.
    virtual void SetUserLabel(const QString& caption, const std::optional<QString>& hint) = 0;
    // The window's CB_IPV6 and RB_X64 options.
    virtual bool Ipv6Checked() const = 0;
    virtual bool X64Checked() const = 0;
    // The operator's contact text shown while a tunnel without mappings runs.
    virtual QString ContactText() const { return OperatorContactText(); }

    static QString OperatorContactText()
    {
        return QStringLiteral("请联系我司获取映射端口: ") + QString::fromUtf8(config::OperatorTelephone);
    }
};

} // namespace quillon
