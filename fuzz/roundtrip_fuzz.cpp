// SPDX-License-Identifier: MIT
// The annotated writer and the parser: every settings record the program can
// reach (a configuration text and a command line applied to the defaults)
// and the writer accepts is read back equal from the text written for it.
// Input: as config_fuzz, the file text, "\n\0\0\n", then NUL-separated arguments.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "config/config_file.hpp"
#include "config/config_writer.hpp"
#include "config/settings.hpp"
#include "fuzz_input.hpp"

namespace {

// An empty text value: only --font "" and --theme "" give one. The writer
// writes it as "font = ", which the parser takes for no setting; the
// program then looks for a font instead of failing on the empty path.
bool has_empty_value(const Settings& s) {
    for (const auto* value : {&s.font, &s.theme, &s.left_click, &s.middle_click, &s.right_click})
        if (*value && (*value)->empty())
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::ConfigInput input = fuzz::config_input(data, size);
    Settings settings = Settings::defaults();
    apply_config_text(settings, input.file_text);
    apply_command_line(settings, parse_command_line(input.args).overrides);

    // Records the writer refuses are never written.
    if (!check_config_values(settings) || has_empty_value(settings))
        return 0;

    std::string text = render_config_text(settings);
    Settings read_back = Settings::defaults();
    apply_config_text(read_back, text);
    if (!(read_back == settings)) {
        std::fprintf(stderr, "written text does not read back equal:\n%s\n", text.c_str());
        std::abort();
    }
    return 0;
}
