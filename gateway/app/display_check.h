#pragma once
// Whether the window program can show a window here. Without a display Qt
// would abort, so the program serves headless instead and says so.

namespace gw {

// True when a display is named (DISPLAY or WAYLAND_DISPLAY) or a Qt
// platform is forced (QT_QPA_PLATFORM), or on a system that always has one.
bool display_available();

// The notice on standard error when the window program runs headless.
inline constexpr const char* kNoDisplayNotice =
    "gateway: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): running headless, "
    "the log goes to standard output\n";

} // namespace gw
