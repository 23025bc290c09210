#include "x11/popup.hpp"

std::expected<Popup, Error> open_popup(const DockWindow&, const Font&, const CpuSampler&,
                                       const Settings&) {
    return std::unexpected(message_error("not built yet"));
}
std::expected<void, Error> close_popup(xcb_connection_t*, std::optional<Popup>& popup) {
    popup.reset();
    return {};
}
