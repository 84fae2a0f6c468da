#pragma once

class QWidget;
struct ClientState;

// While the translucent-windows option is on, the side windows (login, options, bus) let a little
// of the desktop show through; the main window always stays opaque.
inline constexpr double kTranslucentOpacity = 0.92;

void followTranslucency(QWidget &sideWindow, const ClientState &state);
