// The application's title: the window's caption and that of every message box naming no title.
#pragma once

namespace velmora::window {

inline constexpr const char* kApplicationTitle = "Velmora";

}  // namespace velmora::window
