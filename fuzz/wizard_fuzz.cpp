// SPDX-License-Identifier: MIT
// The --configure mode against a model of its questions: a sequence of reply
// lines goes to the wizard through a terminal made of memory streams, the
// wizard saves into a scratch file, and the file is read back through the
// configuration reader. What the wizard wrote on the terminal, what it saved
// and what the file reads back as must be what the model says each question
// does with each reply. Input: one byte of starting conditions (bit 0: a file
// is already there, 1: background on, 2: a font set, 3: fontconfig suggests a
// font, 4: the zenburn theme, 5: a left-click command set), then the replies.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "base/file_read.hpp"
#include "base/text.hpp"
#include "config/config_file.hpp"
#include "config/config_writer.hpp"
#include "config/save_modes.hpp"
#include "config/settings.hpp"
#include "config/wizard.hpp"
#include "fuzz_input.hpp"

namespace {

const std::string OLD_TEXT = "size = 64\n";

// A scratch directory for the whole run, on a memory file system when there
// is one, removed at the exit (so it is never destroyed before that).
const std::string& scratch_dir() {
    static const std::string* const dir = [] {
        std::string pattern = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        pattern += "/quarlet-wizard-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("wizard_fuzz: mkdtemp");
            std::abort();
        }
        return new std::string(pattern);
    }();
    static const bool cleanup = std::atexit([] {
                                    ::unlink((*dir + "/config").c_str());
                                    ::rmdir(dir->c_str());
                                }) == 0;
    (void)cleanup;
    return *dir;
}

[[noreturn]] void disagree(const char* what, std::string_view got, std::string_view expected) {
    std::fprintf(stderr,
                 "wizard_fuzz: %s disagrees with the model\n--- got:\n%.*s\n--- expected:\n%.*s\n",
                 what, static_cast<int>(got.size()), got.data(), static_cast<int>(expected.size()),
                 expected.data());
    std::abort();
}

// ---- The model ------------------------------------------------------------------

// One reply as the terminal gives it: a line up to its line feed, trimmed;
// longer than MAX_REPLY_BYTES it is refused and empty; after the end of
// input every reply is empty.
struct ModelReply {
    std::string text;
    bool refused = false;
};

struct ModelTerminal {
    std::vector<std::string_view> lines;
    std::size_t next = 0;
    std::string shown;

    ModelReply ask(std::string_view prompt) {
        shown += prompt;
        if (next >= lines.size())
            return {};
        std::string_view line = lines[next++];
        if (line.size() > MAX_REPLY_BYTES)
            return {"", true};
        return {std::string(trim_white_space(line)), false};
    }
};

bool is_yes(std::string_view text) {
    return text == "y" || text == "Y" || text == "yes" || text == "YES";
}

std::string shown_number(std::uint64_t n) {
    return std::to_string(n);
}

std::string shown_rgb(Rgb c) {
    return std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b);
}

// The three channels of "R, G, B", each a decimal number up to 255 with white
// space around it.
std::optional<Rgb> model_rgb(std::string_view text) {
    std::vector<std::string_view> pieces = fuzz::split(text, ",");
    if (pieces.size() != 3)
        return std::nullopt;
    std::uint8_t channel[3];
    for (std::size_t i = 0; i < 3; ++i) {
        std::optional<std::uint64_t> n = parse_decimal_u64(trim_white_space(pieces[i]));
        if (!n || *n > 255)
            return std::nullopt;
        channel[i] = static_cast<std::uint8_t>(*n);
    }
    return Rgb{channel[0], channel[1], channel[2]};
}

enum class Ending { Written, Aborted, Refused };

struct Expectation {
    Settings settings;
    std::string shown;
    Ending ending = Ending::Written;
};

// A text value the file cannot hold: the reader takes only UTF-8 and ends
// lines at line feeds, dropping a carriage return before one. (Replies are
// single trimmed lines, so no other kind of value can come from the wizard.)
bool unwritable(const std::optional<std::string>& value) {
    return value && (!is_valid_utf8(*value) || value->find('\r') != std::string::npos);
}

Expectation model(Settings s, std::string_view input, const std::optional<std::string>& suggestion,
                  bool file_exists, const std::string& path) {
    ModelTerminal t{fuzz::split(input, "\n"), 0, ""};
    t.shown = "Quarlet: interactive configuration\n\n";

    // 1: the interval, a number of at least 1.
    ModelReply r = t.ask("Update interval in seconds [" + shown_number(s.interval) + "]: ");
    if (std::optional<std::uint64_t> n = parse_decimal_u64(r.text)) {
        if (*n == 0)
            t.shown += "  Minimum interval is 1 second, keeping " + shown_number(s.interval) + "\n";
        else
            s.interval = *n;
    }
    // 2: the size, a number from 64 to 1024.
    r = t.ask("Window size (64-1024) [" + shown_number(s.size) + "]: ");
    if (std::optional<std::uint64_t> n = parse_decimal_u64(r.text)) {
        if (*n < 64 || *n > 1024)
            t.shown += "  Invalid size, keeping " + shown_number(s.size) + "\n";
        else
            s.size = *n;
    }
    // 3: the font, any text; the suggestion is only shown.
    std::string suffix = s.font       ? " [" + *s.font + "]"
                         : suggestion ? " [auto: " + *suggestion + "]"
                                      : "";
    r = t.ask("Font path (Enter for auto-detect)" + suffix + ": ");
    if (!r.text.empty())
        s.font = r.text;
    // 4, 5: the colours; a refused line is an invalid colour.
    for (auto [label, color] : {std::pair{"Main color", &s.color}, {"Dim color", &s.dim_color}}) {
        r = t.ask(std::string(label) + " R,G,B [" + shown_rgb(*color) + "]: ");
        if (r.text.empty() && !r.refused)
            continue;
        if (std::optional<Rgb> c = model_rgb(r.text))
            *color = *c;
        else
            t.shown += "  Invalid color, keeping current\n";
    }
    // 6-8: the commands, any text; a set command stays set.
    for (auto [label, command] : {std::pair{"Left", &s.left_click},
                                  {"Middle", &s.middle_click},
                                  {"Right", &s.right_click}}) {
        r = t.ask(std::string(label) + " click command [" + command->value_or("none") + "]: ");
        if (!r.text.empty())
            *command = r.text;
    }
    // 9: background; empty keeps, yes sets, anything else (a refused line too) clears.
    r = t.ask(std::string("Run in the background? [") + (s.background ? "Y/n" : "y/N") + "]: ");
    if (!r.text.empty() || r.refused)
        s.background = is_yes(r.text);

    Expectation e{s, "", Ending::Written};
    for (const auto* text : {&s.font, &s.theme, &s.left_click, &s.middle_click, &s.right_click})
        if (unwritable(*text))
            e.ending = Ending::Refused;
    if (e.ending != Ending::Refused && file_exists &&
        !is_yes(t.ask("Config already exists at " + path + ". Overwrite? [y/N] ").text))
        e.ending = Ending::Aborted;
    e.shown = std::move(t.shown);
    return e;
}

// ---- The wizard -------------------------------------------------------------------

struct Run {
    std::optional<SaveOutcome> outcome; // nothing when the save failed
    std::string shown;
};

Run run_wizard(const Settings& start, std::string input,
               const std::optional<std::string>& suggestion, const CommandLine& command_line) {
    std::FILE* in =
        input.empty() ? std::fopen("/dev/null", "r") : ::fmemopen(input.data(), input.size(), "r");
    char* shown = nullptr;
    std::size_t shown_size = 0;
    std::FILE* out = ::open_memstream(&shown, &shown_size);
    if (in == nullptr || out == nullptr) {
        std::perror("wizard_fuzz: terminal streams");
        std::abort();
    }
    int suggested = 0;
    auto saved = run_configure_wizard(
        start, command_line,
        [&] {
            ++suggested;
            return suggestion;
        },
        Terminal{in, out});
    std::fclose(in);
    std::fclose(out);
    Run run{saved ? std::optional(*saved) : std::nullopt, std::string(shown, shown_size)};
    std::free(shown);
    if (suggested != 1)
        disagree("the number of fontconfig queries", std::to_string(suggested), "1");
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::as_text(data, size);
    const std::uint32_t flags = fuzz::take(rest, 1);
    const bool file_exists = flags & 1;

    Settings start = Settings::defaults();
    start.background = flags & 2;
    if (flags & 4)
        start.font = "/f.ttf";
    std::optional<std::string> suggestion;
    if (flags & 8)
        suggestion = "/usr/share/fonts/s.ttf";
    if (flags & 16) {
        start.theme = "zenburn";
        start.color = ZENBURN_COLOR;
        start.dim_color = ZENBURN_DIM_COLOR;
    }
    if (flags & 32)
        start.left_click = "htop";

    const std::string path = scratch_dir() + "/config";
    ::unlink(path.c_str());
    if (file_exists) {
        std::FILE* old = std::fopen(path.c_str(), "w");
        if (old == nullptr || std::fputs(OLD_TEXT.c_str(), old) < 0 || std::fclose(old) != 0) {
            std::perror("wizard_fuzz: the old file");
            std::abort();
        }
    }
    const CommandLine command_line =
        parse_command_line({"quarlet", "--configure", "--write-config", path});

    const Expectation expected = model(start, rest, suggestion, file_exists, path);
    const Run run = run_wizard(start, std::string(rest), suggestion, command_line);

    if (run.shown != expected.shown)
        disagree("the terminal", run.shown, expected.shown);
    const char* endings[] = {"written", "aborted", "refused"};
    const Ending ending = !run.outcome                                      ? Ending::Refused
                          : run.outcome->kind == SaveOutcome::Kind::Written ? Ending::Written
                          : run.outcome->kind == SaveOutcome::Kind::Aborted ? Ending::Aborted
                                                                            : Ending::Refused;
    if (ending != expected.ending || (run.outcome && run.outcome->path != path))
        disagree("the outcome", endings[static_cast<int>(ending)],
                 endings[static_cast<int>(expected.ending)]);

    if (ending == Ending::Written) {
        Settings back = load_settings(parse_command_line({"quarlet", "--config", path}));
        if (!(back == expected.settings))
            disagree("the file read back", render_config_text(back),
                     render_config_text(expected.settings));
    } else {
        auto read = read_file(path, 1 << 20);
        const std::optional<std::string> text = read ? std::optional(*read) : std::nullopt;
        const std::optional<std::string> before =
            file_exists ? std::optional(OLD_TEXT) : std::nullopt;
        if (text != before)
            disagree("the file left alone", text.value_or("(none)"), before.value_or("(none)"));
    }
    return 0;
}
