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
#include "base/text.hpp"
#include "fuzz_input.hpp"

namespace {

// The writer refuses a value the file cannot hold as it is: bytes that are not
// UTF-8, a line break, white space at either end (the parser trims it), or
// nothing at all (only --font "" and --theme "" give an empty value; the
// parser takes an empty value for no setting).
bool writable(const std::optional<std::string>& value) {
    if (!value)
        return true;
    if (value->empty() || !is_valid_utf8(*value) ||
        value->find_first_of("\n\r") != std::string::npos)
        return false;
    return trim_white_space(*value).size() == value->size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string_view> parts =
        fuzz::split(fuzz::as_text(data, size), std::string_view("\n\0\0\n", 4));
    Settings settings = Settings::defaults();
    apply_config_text(settings, parts[0]);
    Args args{"quarlet"};
    if (parts.size() > 1)
        for (std::string_view arg : fuzz::split(parts[1], std::string_view("\0", 1)))
            args.emplace_back(arg);
    apply_command_line(settings, args);

    for (const auto* value : {&settings.font, &settings.theme, &settings.left_click,
                              &settings.middle_click, &settings.right_click})
        if (!writable(*value))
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
