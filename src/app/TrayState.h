// The tray icon tells the tunnel's state at a glance: the program's icon
// with a badge whose shape (not only its colour) says up, partly up, down or
// coming back, outlined for the task bar it sits on (light or dark), and a
// tooltip line with the state and the number of mappings up.
#pragma once

#include "model/TunnelState.h"

#include <QIcon>
#include <QImage>
#include <QString>

namespace quillon {

enum class TrayTunnelState {
    Up,         // every mapping up: a disc with a tick
    Partly,     // the client runs, some mappings are not up: a half-filled disc
    Down,       // no tunnel: a hollow ring with a bar
    Recovering, // being brought back by itself: a circling arrow
};

// The state out of the tunnel's phase and how many of its mappings are up.
TrayTunnelState TrayStateOf(TunnelState::Phase phase, int mappingsUp, int mappings);

// "隧道已连接，2/2 条映射已连通" and the like.
QString TrayStateText(TrayTunnelState state, int mappingsUp, int mappings);

// The icon at size x size; darkTaskbar: outlined in white for a dark task
// bar, in black for a light one.
QImage TrayStateImage(TrayTunnelState state, bool darkTaskbar, int size);
QIcon TrayStateIcon(TrayTunnelState state, bool darkTaskbar);

// Whether the task bar the icon sits on is dark: the system's setting where
// it has one (Windows), else the application's palette.
bool TaskbarIsDark();

} // namespace quillon
