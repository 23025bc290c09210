#include "x11/dock_window.hpp"

std::expected<DockWindow, Error> create_dock_window(std::uint32_t, const Args&) {
    return std::unexpected(message_error("not built yet"));
}
