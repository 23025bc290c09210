#include "config/settings.hpp"

std::optional<Rgb> parse_rgb(std::string_view) { return std::nullopt; }
std::string format_rgb(Rgb c) {
    return std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b);
}
bool is_zenburn_theme(const std::optional<std::string>&) { return false; }
