// SPDX-License-Identifier: MIT
// The save flow of the configuration modes on a terminal made of two files:
// the replies it reads, the questions it writes.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "cli_run.hpp"
#include "config/config_writer.hpp"
#include "config/save_modes.hpp"
#include "settings_print.hpp"

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so fclose never receives null here.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Replies given in advance, and everything written back.
struct ScriptedTerminal {
    // tmpfile opens in binary update mode, so bytes such as "\r\n" and "\xc2\xa0" pass through
    // unchanged, and the file is deleted when it is closed.
    File in{std::tmpfile()};
    File out{std::tmpfile()};

    // The length is passed explicitly, so the replies are written byte for byte. The rewind is
    // needed both to start reading at the first reply and because a stream must be repositioned
    // between writing and reading.
    explicit ScriptedTerminal(const std::string& replies) {
        std::fwrite(replies.data(), 1, replies.size(), in.get());
        std::rewind(in.get());
    }
    // The streams stay owned by this object, which must outlive the result. The read position
    // lives in the stream, so a later call continues with the next unread reply.
    Terminal terminal() const { return {in.get(), out.get()}; }
    // Returns everything written since the start, not just what is new. Reading to the end leaves
    // the position there, so later questions are appended.
    std::string written() const {
        std::string text;
        std::rewind(out.get());
        // The int keeps EOF distinct from a 0xff byte.
        for (int c = std::fgetc(out.get()); c != EOF; c = std::fgetc(out.get()))
            text += static_cast<char>(c);
        return text;
    }
};

} // namespace

// Only all-lower or all-upper spellings count. " y" fails because trimming happens earlier, in
// prompt_line, which is why " YES " is accepted by confirm_overwrite.
TEST(SaveModes, YesAnswers) {
    for (const char* yes : {"y", "Y", "yes", "YES"})
        EXPECT_TRUE(is_yes_answer(yes)) << yes;
    for (const char* no : {"", "n", "Yes", "yES", "ye", "yes!", " y"})
        EXPECT_FALSE(is_yes_answer(no)) << no;
}

// The first --write-config value wins over a later one and over --config. When another option
// follows, as with --size, it has no value and the --config path is used; a lone "-" does count as
// a value.
TEST(SaveModes, SavePathChoice) {
    struct Case {
        Args args;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {{"quarlet", "--write-config", "out.conf"}, "out.conf"},
        {{"quarlet", "--write-config", "-"}, "-"},
        {{"quarlet", "--write-config", "-", "--write-config", "b"}, "-"},
        {{"quarlet", "--write-config", "--size", "128", "--config", "c"}, "c"},
        {{"quarlet", "--write-config", "", "--config", "c"}, ""},
        {{"quarlet", "--configure", "--config", "c"}, "c"},
        {{"quarlet", "--config", "c", "--write-config"}, "c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_save_path(parse_command_line(c.args)), c.path) << c.args.size();
}

TEST(SaveModes, RepliesAreTrimmedLinesAndEndOfInputIsEmpty) {
    const std::string longest(MAX_REPLY_BYTES, 'x');
    ScriptedTerminal t(" a b \n\n" + longest + "\n" + longest + "x\n\xc2\xa0z\r\nlast");
    const std::pair<std::string, bool> expected[] = {
        {"a b", false}, {"", false},     {longest, false}, {"", true},
        {"z", false},   {"last", false}, {"", false},      {"", false},
    };
    // An overlong line gives empty text with refused set, which tells it apart from a blank line
    // or the end of input. The two reads after "last" show that the end can be reached repeatedly.
    for (const auto& [text, refused] : expected) {
        Reply reply = prompt_line("? ", t.terminal());
        EXPECT_EQ(reply.text, text);
        EXPECT_EQ(reply.refused, refused) << text;
    }
    EXPECT_EQ(t.written(), "? ? ? ? ? ? ? ? ");
}

// The size limit applies before trimming: "y" plus MAX_REPLY_BYTES - 1 spaces is just short enough
// and means yes, while one more space makes it a refusal, although both would trim to "y".
TEST(SaveModes, OverwriteQuestion) {
    const std::string question = "Config already exists at /c/q.conf. Overwrite? [y/N] ";
    struct Case {
        std::string replies;
        bool yes;
        std::string next; // the reply after the answer
    };
    const Case cases[] = {
        {"y\n", true, ""},
        {"Y\n", true, ""},
        {"yes\nmore\n", true, "more"},
        {" YES \n", true, ""},
        {"y", true, ""}, // no line feed before the end
        {"\xe2\x80\x83y\r\n", true, ""},
        // The longest reply taken, and one byte more: the whole line is
        // refused, and the next line is the next reply.
        {"y" + std::string(MAX_REPLY_BYTES - 1, ' ') + "\n", true, ""},
        {"y" + std::string(MAX_REPLY_BYTES, ' ') + "\nyes\n", false, "yes"},
        {"Yes\n", false, ""},
        {"no\n", false, ""},
        {"n\n", false, ""},
        {"\n", false, ""},
        {"\ny\n", false, "y"},
        {"", false, ""}, // end of input
    };
    for (const Case& c : cases) {
        const std::string name =
            c.replies.size() < 40 ? c.replies : std::to_string(c.replies.size());
        ScriptedTerminal t(c.replies);
        EXPECT_EQ(confirm_overwrite("/c/q.conf", t.terminal()), c.yes) << name;
        // Reading one more reply shows that exactly one line was consumed: "\ny\n" answers no and
        // leaves "y" unread. The empty prompt keeps the output equal to the question alone.
        EXPECT_EQ(prompt_line("", t.terminal()).text, c.next) << name;
        EXPECT_EQ(t.written(), question) << name;
    }

    // A path that is not UTF-8 is shown with the replacement character.
    ScriptedTerminal t("y\n");
    EXPECT_TRUE(confirm_overwrite("/c/caf\xe9", t.terminal()));
    EXPECT_EQ(t.written(), "Config already exists at /c/caf\xef\xbf\xbd. Overwrite? [y/N] ");
}

TEST(SaveModes, SaveAsksOnlyWhenSomethingIsThere) {
    cli::TempDir dir;
    const std::string path = dir / "q.conf";
    const CommandLine args = parse_command_line({"quarlet", "--write-config", path});
    const std::string question = "Config already exists at " + path + ". Overwrite? [y/N] ";
    Settings s;
    s.size = 128;

    {
        // This block must come first, while the path does not exist. The waiting "n" would abort
        // the save if the question were asked.
        ScriptedTerminal t("n\n");
        auto saved = save_config(s, args, t.terminal());
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->kind, SaveOutcome::Kind::Written);
        EXPECT_EQ(saved->path, path);
        EXPECT_EQ(t.written(), ""); // nothing there: no question, the reply stays unread
        EXPECT_EQ(cli::read_file(path), render_config_text(s));
    }
    for (const auto& [reply, yes] : {std::pair{"yes\n", true}, {"\n", false}, {"", false}}) {
        // Restored each round, because the "yes" round replaces the file's content.
        cli::write_file(path, "old\n");
        ScriptedTerminal t(reply);
        auto saved = save_config(s, args, t.terminal());
        ASSERT_TRUE(saved);
        // Declining is a successful result of kind Aborted; the error side is kept for saves that
        // cannot be done.
        EXPECT_EQ(saved->kind, yes ? SaveOutcome::Kind::Written : SaveOutcome::Kind::Aborted);
        EXPECT_EQ(t.written(), question);
        EXPECT_EQ(cli::read_file(path), yes ? render_config_text(s) : "old\n");
    }

    // A value the file cannot hold is refused before the question.
    cli::write_file(path, "old\n");
    // Written as is, this value would put "size = 64" on a line of its own, where it would look
    // like a separate setting. The ready "y" shows that consent does not override the refusal.
    s.left_click = "top\nsize = 64";
    ScriptedTerminal t("y\n");
    auto saved = save_config(s, args, t.terminal());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text, "Cannot write left_click to the config file: its value "
                                  "contains a line break");
    EXPECT_EQ(t.written(), "");
    EXPECT_EQ(cli::read_file(path), "old\n");
}
