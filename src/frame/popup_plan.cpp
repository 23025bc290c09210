// SPDX-License-Identifier: MIT
#include "frame/popup_plan.hpp"

#include <cstdint>

// Turns the room around the dock into a popup layout and a window description. The room is divided
// by the scale, the lines are laid out in it and the result is scaled back up; the placement comes
// last because it needs that final size.
PopupPlan plan_popup(Font& font, std::size_t cores, const std::array<double, 3>& loads,
                     const PopupSite& site) {
    const PopupSpace space = popup_space(site);
    const double scale = popup_scale(site.dpi);
    // Laid out in the design's pixels for the space at this scale.
    const auto design = [&](std::int32_t length) {
        // The fraction is cut off: 500 pixels at scale 1.5 are 333 in the design.
        return static_cast<std::int32_t>(static_cast<double>(length) / scale);
    };
    PopupPlan plan;
    plan.layout = scale_popup_layout(
        layout_popup(font, cores, loads, design(space.layout.width), design(space.layout.height)),
        scale);
    plan.placement =
        place_popup_at(site, space, plan.layout.width, plan.layout.height, POPUP_LAYOUT_BORDER,
                       popup_scaled(POPUP_TITLE_ALLOWANCE, scale));
    return plan;
}

PopupWindowPlan popup_window_plan(const PopupPlan& plan, Rgb border_color, ResourceId dock_leader) {
    return {
        .place = plan.placement,
        .border_width = static_cast<std::uint16_t>(POPUP_LAYOUT_BORDER),
        .border = border_color,
        .transient_for = dock_leader,
    };
}
