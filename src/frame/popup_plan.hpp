// SPDX-License-Identifier: MIT
#pragma once
// The popup's geometry, planned in memory from what the server told of the
// dock's surroundings: how its lines are laid out and where its window goes.

#include <array>
#include <cstddef>

#include "drawing/font.hpp"
#include "drawing/popup_layout.hpp"
#include "x11/event.hpp"
#include "x11/popup.hpp"
#include "x11/popup_site.hpp"

struct PopupPlan {
    PopupLayout layout;
    PopupPlacement placement;
};

// The layout for `cores` cores and these loads in the room the site leaves
// (in the design's pixels, then scaled for the site's dpi), and the window's
// place for that layout's size, its border and a title bar counted.
PopupPlan plan_popup(Font& font, std::size_t cores, const std::array<double, 3>& loads,
                     const PopupSite& site);

// The popup window for `plan`: its border (the one the layout counts) in
// `border_color`, transient for `dock_leader`.
PopupWindowPlan popup_window_plan(const PopupPlan& plan, Rgb border_color, ResourceId dock_leader);
