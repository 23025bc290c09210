#pragma once
// Clicks, keys, popup events and the pending reload, acted on by the main loop.

#include <expected>

#include <xcb/xcb.h>

#include "frame/error.hpp"
#include "frame/main_loop.hpp"

// Consulted first for every event; true when the event was handled here.
std::expected<bool, Error> handle_interaction_event(const xcb_generic_event_t* event,
                                                     MainLoop& loop);

// Once per pass, right after the event drain: a SIGHUP reload, then the popup
// repaint when a redraw is pending.
void after_event_drain(MainLoop& loop);
