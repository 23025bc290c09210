#include "frame/interaction.hpp"

// Clicks, keys and the popup arrive with the interaction work; until then the
// loop drops what it does not own.
std::expected<bool, Error> handle_interaction_event(const xcb_generic_event_t*, MainLoop&) {
    return false;
}

void after_event_drain(MainLoop&) {}
