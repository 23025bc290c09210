// SPDX-License-Identifier: MIT
#include "frame/dock_form.hpp"

#include <string>

#include "base/output.hpp"
#include "drawing/dock_face.hpp"

namespace {

// Does nothing for a manager of kind Other. Both callers store the new manager in dock.wm first,
// since its kind and check window are read from there.
void watch_end_if_icon_dock(const XDisplay& display, const DockWindow& dock) {
    if (dock.wm.kind != WindowManagerKind::Other)
        watch_window_manager_end(display.connection.get(), dock.wm.check_window);
}

} // namespace

DockShape dock_shape(const DockPlan& plan, WindowManagerKind kind) {
    DockShape shape{.size = plan.size, .form = DockForm::Plain, .slit = plan.slit, .command = {}};
    if (kind == WindowManagerKind::Other)
        return shape;
    // Reached only for a size the user chose: 64 still gets the icon window, 65 stays plain. An
    // unchosen size, however large, passes on and becomes 64 below.
    if (kind == WindowManagerKind::IceWm && plan.size_chosen && plan.size > DOCK_TILE_SIZE)
        return shape;
    shape.form = DockForm::IconWindow;
    shape.command = plan.command;
    if (!plan.size_chosen)
        shape.size = DOCK_TILE_SIZE;
    return shape;
}

std::expected<DockWindow, Error> open_dock(XDisplay& display, DockPlan& plan) {
    DockWindow dock;
    auto running =
        identify_window_manager(display.connection.get(), display.screen->root, display.atoms.wm);
    if (!running)
        return pass_error(running);
    dock.wm = *running;
    // A face larger than the screen would lie partly off it.
    const ScreenSize screen = screen_size(display);
    // The reduction is written back to plan before dock_shape reads it, so these windows and later
    // calls of follow_window_manager use the size that fits. size_chosen stays as it was.
    if (std::uint32_t fits = dock_size_for_screen(plan.size, screen.width, screen.height);
        fits != plan.size) {
        write_stderr("Quarlet: size " + std::to_string(plan.size) + " does not fit the " +
                     std::to_string(screen.width) + "x" + std::to_string(screen.height) +
                     " screen; using " + std::to_string(fits) + "\n");
        plan.size = fits;
    }
    watch_end_if_icon_dock(display, dock);
    if (auto made = create_dock_windows(display, dock, dock_shape(plan, dock.wm.kind)); !made)
        return pass_error(made);
    return dock;
}

std::expected<bool, Error> follow_window_manager(XDisplay& display, DockWindow& dock,
                                                 const DockPlan& plan, PixelBuffer& buffer,
                                                 Font& font, bool rebuild) {
    auto running =
        identify_window_manager(display.connection.get(), display.screen->root, display.atoms.wm);
    if (!running)
        return pass_error(running);
    // Compared before dock.wm is overwritten on the next line; afterwards the old check window is
    // lost and no change could be seen.
    const bool new_manager = running->check_window != dock.wm.check_window;
    dock.wm = *running;
    if (new_manager)
        watch_end_if_icon_dock(display, dock);

    const DockShape shape = dock_shape(plan, dock.wm.kind);
    // A window manager of the icon-window docks that replaced another one
    // does not take over windows already withdrawn: they are made anew.
    const bool taken_over = shape.form == DockForm::IconWindow && new_manager;
    // With no size chosen and plan.size 48, a move from another manager to IceWM turns a plain 48
    // into an icon window of 64, so the form differs and the windows are made anew. If form and
    // size stay the same, only a forced rebuild or a takeover goes on.
    if (!rebuild && !taken_over && shape.form == dock.form && shape.size == dock.size)
        return false;

    if (auto made = create_dock_windows(display, dock, shape); !made)
        return pass_error(made);
    // The buffer follows shape.size, not plan.size, because the icon form may replace the planned
    // size. It is touched only once the new windows exist, so a failure above leaves buffer and
    // glyphs as they were.
    if (buffer.width != shape.size || buffer.height != shape.size) {
        buffer = PixelBuffer(shape.size, shape.size);
        cache_dock_face_glyphs(font, shape.size, shape.size);
    }
    return true;
}
