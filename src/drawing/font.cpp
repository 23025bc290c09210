#include "drawing/font.hpp"

void FtLibraryDeleter::operator()(FT_Library library) const { FT_Done_FreeType(library); }
void FtFaceDeleter::operator()(FT_Face face) const { FT_Done_Face(face); }
std::expected<Font, std::string> parse_font(std::vector<std::uint8_t>) {
    return std::unexpected(std::string("not built yet"));
}
std::expected<std::vector<std::uint8_t>, std::string> read_font_file(const std::string&) {
    return std::unexpected(std::string("not built yet"));
}
std::optional<std::string> query_monospace_font() { return std::nullopt; }
std::expected<Font, Error> load_font(const Settings&) {
    return std::unexpected(message_error("not built yet"));
}
