#pragma once

class QKeyEvent;

// The key code a handler of KeyDown/KeyUp sees, and the key tables of the windows: the
// desktop's virtual-key numbering, which agrees with Qt's for letters and digits. 0 for a
// key that has none.
int VirtualKey(const QKeyEvent* e);

// The codes the windows' key tables name.
namespace KeyCode {
constexpr int Escape = 27;
constexpr int PageUp = 33;
constexpr int PageDown = 34;
constexpr int End = 35;
constexpr int Home = 36;
constexpr int Left = 37;
constexpr int Up = 38;
constexpr int Right = 39;
constexpr int Down = 40;
} // namespace KeyCode
