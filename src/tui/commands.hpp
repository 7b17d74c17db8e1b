#pragma once
// The terminal commands sent as whole escape sequences, byte for byte: the screen and
// mouse modes the program enters and leaves (tui/backend.hpp's user), and the cursor and
// clear commands the drawing surface writes (tui/terminal.hpp).
#include <string_view>

namespace tui {

inline constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";
inline constexpr std::string_view kEnableMouse = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1015h\x1b[?1006h";
inline constexpr std::string_view kDisableMouse = "\x1b[?1006l\x1b[?1015l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kClearScreen = "\x1b[2J";

}  // namespace tui
