// SPDX-License-Identifier: MIT
// The --configure mode, driven through standard input of the real executable.

#include <gtest/gtest.h>

#include "../support/child_process.hpp"
#include "../support/processes.hpp"
#include "cli_run.hpp"
#include "config/config_file.hpp"
#include "config/config_writer.hpp"
#include "config/save_modes.hpp"
#include "settings_print.hpp"

using cli::TempDir;

namespace {

// The nine prompts run together because none ends in a newline and nothing echoes the answers.
// Tests compare this text exactly, so a remark or a font suggestion among the prompts makes them
// fail. The count matters as well: nine newlines answer every question here, and a tenth line goes
// to the overwrite question.
const std::string DEFAULT_PROMPTS = "Quarlet: interactive configuration\n"
                                    "\n"
                                    "Update interval in seconds [2]: "
                                    "Window size (64-1024) [96]: "
                                    "Font path (Enter for auto-detect): "
                                    "Main color R,G,B [0, 255, 0]: "
                                    "Dim color R,G,B [0, 200, 0]: "
                                    "Left click command [none]: "
                                    "Middle click command [none]: "
                                    "Right click command [none]: "
                                    "Run in the background? [y/N]: ";

// A PATH with nothing in it, so there is no fc-match.
struct Wizard {
    TempDir home;
    TempDir bin;

    // Extra arguments follow --configure. PATH holds just the `bin` directory, so a test decides
    // whether there is an fc-match by writing a script there before the call. The tests pass
    // nullopt for an input that ends before the first answer.
    cli::Result run(std::optional<std::string> input, Args extra = {}) {
        Args args{"--configure"};
        args.insert(args.end(), extra.begin(), extra.end());
        return cli::run(args, cli::home_env(home, bin.path().string()), std::move(input));
    }
    std::string config_path() const { return cli::default_config_path(home); }
    // Lays the file's text over default settings, so a key that the file lacks reads back as its
    // default.
    Settings saved() const {
        Settings s;
        apply_config_text(s, cli::read_file(config_path()));
        return s;
    }
    // An fc-match that logs its calls and names one font.
    std::string fake_fc_match(const std::string& answer) {
        std::string log = bin / "calls";
        cli::write_script(bin / "fc-match",
                          "echo call >> '" + log + "'\nprintf '%s' '" + answer + "'");
        return log;
    }
};

// Replies to the questions, one line each, and what they lead to.
struct ReplyCase {
    // An empty line keeps the current value. Input that stops before the ninth question leaves the
    // rest to end of input, which keeps values too.
    std::string input;
    Args extra;
    // Searched for as one unbroken stretch. Where it joins a prompt directly to the next one, it
    // also proves that no remark was printed between them.
    std::string shown; // a stretch of standard error: prompt, remark, next prompt
    // Changes a default Settings into what the file must hold; an empty body means that the
    // defaults were saved.
    std::function<void(Settings&)> expected;
};

void check_replies(const std::vector<ReplyCase>& cases) {
    for (const ReplyCase& c : cases) {
        // Long inputs are named by their size.
        const std::string name = c.input.size() < 200 ? c.input : std::to_string(c.input.size());
        // A fresh home for each case: a file left by the case before would bring up the overwrite
        // question, and its values would show as the current ones.
        Wizard w;
        cli::Result r = w.run(c.input, c.extra);
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << name << "\n" << r.err;
        EXPECT_TRUE(r.err.ends_with("Config written to " + w.config_path() + "\n")) << r.err;
        Settings expected;
        c.expected(expected);
        // Compares the whole record, so a reply that leaked into another setting fails as well.
        EXPECT_EQ(w.saved(), expected) << name;
    }
}

} // namespace

TEST(Wizard, EndOfInputKeepsEverythingAndSaves) {
    Wizard w;
    cli::Result r = w.run(std::nullopt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, DEFAULT_PROMPTS + "Config written to " + w.config_path() + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(cli::read_file(w.config_path()), cli::DEFAULT_CONFIG_TEXT);
}

// Walks through the questions in order, with leading newlines to reach the one under test. A
// refused reply is not asked again: the current value stays and the next line answers the next
// question.
TEST(Wizard, RepliesAcceptedAndRejected) {
    using Case = ReplyCase;
    const std::string remark_interval = "  Minimum interval is 1 second, keeping 2\n";
    const std::string remark_size = "  Invalid size, keeping 96\n";
    const std::string remark_color = "  Invalid color, keeping current\n";
    // Passes the eight questions before the background one, so the line after it is the yes or no
    // reply.
    const std::string eight_empty(8, '\n');
    // Some bad replies get a remark and others are dropped silently. For the interval, 0 is a
    // number below the minimum and gets one, while abc, -5 and a number too long for an integer do
    // not. For the size, 2000 and 63 lie outside 64 to 1024 and get one, while abc does not.
    const std::vector<Case> cases = {
        {"0\n", {}, "[2]: " + remark_interval + "Window size", [](Settings&) {}},
        {"abc\n", {}, "[2]: Window size", [](Settings&) {}},
        {"-5\n", {}, "[2]: Window size", [](Settings&) {}},
        {"99999999999999999999\n", {}, "[2]: Window size", [](Settings&) {}},
        {" +5 \n", {}, "[2]: Window size (64-1024) [96]", [](Settings& s) { s.interval = 5; }},
        {"\n2000\n", {}, "[96]: " + remark_size + "Font path", [](Settings&) {}},
        {"\n63\n", {}, "[96]: " + remark_size + "Font path", [](Settings&) {}},
        {"\nabc\n", {}, "[96]: Font path", [](Settings&) {}},
        {"\n128\n", {}, "[96]: Font path", [](Settings& s) { s.size = 128; }},
        {"\n\n/my font.ttf\n",
         {},
         "auto-detect): Main",
         [](Settings& s) { s.font = "/my font.ttf"; }},
        {"\n\n\n1,2\n", {}, "[0, 255, 0]: " + remark_color + "Dim color", [](Settings&) {}},
        {"\n\n\n 10, 20 , 30 \n\u00a0+1,2,3\n",
         {},
         "[0, 255, 0]: Dim color",
         [](Settings& s) {
             // Spaces around the numbers are dropped. The reply for the dim color starts with a
             // no-break space and a plus sign, and is taken as well.
             s.color = {10, 20, 30};
             s.dim_color = {1, 2, 3};
         }},
        {"\n\n\n\n1,2,3,\n", {}, "[0, 200, 0]: " + remark_color + "Left", [](Settings&) {}},
        {"\n\n\n\n\nhtop\n\nxterm -e top\n",
         {},
         "Left click command [none]: Middle click command [none]: Right click command [none]: ",
         [](Settings& s) {
             // The empty line between the two commands answers the middle click question, so that
             // command stays unset.
             s.left_click = "htop";
             s.right_click = "xterm -e top";
         }},
        {eight_empty + "Y\n", {}, "[y/N]: Config", [](Settings& s) { s.background = true; }},
        {eight_empty + "Yes\n", {}, "[y/N]: Config", [](Settings&) {}},
        {eight_empty + "\n", {}, "[y/N]: Config", [](Settings&) {}},
        {eight_empty + "n\n", {"--background"}, "[Y/n]: Config", [](Settings&) {}},
        {eight_empty + "\n",
         {"--background"},
         "[Y/n]: Config",
         [](Settings& s) { s.background = true; }},
        // Values from the command line are shown and kept.
        {"",
         {"--interval", "7", "--size", "200"},
         "[7]: Window size (64-1024) [200]: ",
         [](Settings& s) {
             s.interval = 7;
             s.size = 200;
         }},
    };
    check_replies(cases);
}

TEST(Wizard, FontSuggestionFromFontconfig) {
    const std::string font = "/usr/share/fonts/TTF/DejaVuSansMono.ttf";
    struct Case {
        Args extra;
        std::string prompt;
    };
    // The first case has no font set and is shown the suggestion marked "auto"; in the second, a
    // font from the command line is shown in its place.
    for (const Case& c : std::vector<Case>{
             {{}, "Font path (Enter for auto-detect) [auto: " + font + "]: "},
             {{"--font", "/f.ttf"}, "Font path (Enter for auto-detect) [/f.ttf]: "},
         }) {
        Wizard w;
        std::string log = w.fake_fc_match(font);
        cli::Result r = w.run(std::nullopt, c.extra);
        // Anchored by the end of the size prompt and the start of the color prompt, so the font
        // prompt must match in full.
        EXPECT_NE(r.err.find("[96]: " + c.prompt + "Main color"), std::string::npos) << r.err;
        EXPECT_EQ(cli::read_file(log), "call\n"); // asked once, whether or not a font is set
        // The suggestion is shown but not saved: pressing Enter leaves the font unset, so it is
        // still detected automatically. Just the font given by --font reaches the file.
        EXPECT_EQ(w.saved().font,
                  c.extra.empty() ? std::nullopt : std::optional<std::string>("/f.ttf"));
    }
}

// An fc-match that never finishes is given up after a short wait and killed:
// the font question comes without a suggestion.
TEST(Wizard, FcMatchThatNeverFinishesGivesNoSuggestion) {
    Wizard w;
    std::string pid_file = w.bin / "pid";
    // The exec keeps the shell's process id, so the number written to the file is that of the
    // sleep itself. The full path is needed because PATH holds nothing but the script's directory.
    cli::write_script(w.bin / "fc-match", "echo $$ > '" + pid_file + "'\nexec /bin/sleep 1000");
    cli::Result r = w.run(std::nullopt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, DEFAULT_PROMPTS + "Config written to " + w.config_path() + "\n");
    const std::string pid = cli::read_file(pid_file);
    // Shows that the script really started. Without this check, a wizard that never called
    // fc-match would print the same prompts and pass.
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(test_support::ends_in_time(std::stoi(pid))) << "fc-match " << pid << " still runs";
}

TEST(Wizard, ExistingFileAsksBeforeOverwriting) {
    Wizard w;
    // No run has saved anything yet, so the directory for the hand-written file has to be made
    // first.
    std::filesystem::create_directories(w.home / ".config/Quarlet");
    // Spaced differently from what the writer produces, so a file that was rewritten with the same
    // values would still differ from this text.
    const std::string old_text = "size=128\ncolor = 1,2,3\n";
    std::string question = "Config already exists at " + w.config_path() + ". Overwrite? [y/N] ";

    cli::write_file(w.config_path(), old_text);
    cli::Result r = w.run(std::nullopt);
    EXPECT_EQ(r.status, 0);
    // The overwrite question comes after all the others, and end of input counts as no.
    EXPECT_TRUE(r.err.ends_with("[y/N]: " + question + "Aborted.\n")) << r.err;
    EXPECT_EQ(cli::read_file(w.config_path()), old_text);

    // Nine empty lines keep the values read from the old file; the tenth line confirms the
    // overwrite.
    r = w.run(std::string(9, '\n') + "y\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.ends_with(question + "Config written to " + w.config_path() + "\n"));
    Settings expected;
    expected.size = 128;
    expected.color = {1, 2, 3};
    EXPECT_EQ(cli::read_file(w.config_path()), render_config_text(expected));
}

// A reply line longer than MAX_REPLY_BYTES is refused like an invalid reply
// to its question, and the next line is the next reply.
TEST(Wizard, OverLongRepliesAreRefused) {
    using Case = ReplyCase;
    // As long as the limit by itself, so any reply joined to it is too long. Being blanks, it
    // would leave a valid reply if the line were trimmed first and measured afterwards.
    const std::string padding(MAX_REPLY_BYTES, ' ');
    // Exactly MAX_REPLY_BYTES long with its slash, the longest reply still taken. The case with
    // one more letter is refused, which fixes the limit to the byte.
    const std::string longest_path = "/" + std::string(MAX_REPLY_BYTES - 1, 'f');
    // The first reply is 5002 bytes: a plus sign, 5000 zeros and the 5. The interval is not among
    // the expected changes, so it must stay at 2, and 128 must reach the size question rather than
    // the rest of the long line.
    const std::vector<Case> cases = {
        // A number of 5 with thousands of leading zeros; then the size is taken.
        {"+" + std::string(5000, '0') + "5\n128\n",
         {},
         "[2]: Window size (64-1024) [96]: Font path",
         [](Settings& s) { s.size = 128; }},
        {"\n\n" + longest_path + "\n",
         {},
         "Main color",
         [&](Settings& s) { s.font = longest_path; }},
        {"\n\n" + longest_path + "f\n", {}, "Main color", [](Settings&) {}},
        {"\n\n\n1,2,3" + padding + "\n4,5,6\n",
         {},
         "[0, 255, 0]:   Invalid color, keeping current\nDim color",
         [](Settings& s) {
             // The main color keeps its default, and the line after the long one answers the dim
             // color.
             s.dim_color = {4, 5, 6};
         }},
        {"\n\n\n\n\nhtop" + padding + "\ntop\n",
         {},
         "Left click command [none]: Middle click command [none]: ",
         [](Settings& s) { s.middle_click = "top"; }},
        // At the background question every reply but yes means no.
        {std::string(8, '\n') + "y" + padding + "\n",
         {"--background"},
         "[Y/n]: Config",
         [](Settings&) {}},
    };
    check_replies(cases);
}

// Standard input from /dev/zero is one endless line: the program reads it to
// its (never coming) end, but keeps none of it. Checked once it has read far
// more than the memory it ever held; then it is stopped.
TEST(Wizard, AnEndlessReplyLineCostsNoMemory) {
    // Twice the memory allowed below, so a program that kept the line would have to exceed that
    // bound by the time this much is read.
    constexpr unsigned long long READ_ENOUGH = 256ull << 20;
    constexpr unsigned long long RESIDENT_AT_MOST = 128ull << 20; // room for sanitizers
    TempDir home;
    const std::string existing = home / "existing.conf";
    // The file must exist beforehand, or --write-config would have no overwrite question to wait
    // at.
    cli::write_file(existing, "size = 64\n");
    struct Case {
        Args args;
        std::string question;
    };
    // Covers a question of the wizard and the overwrite question asked outside it.
    for (const Case& c : std::vector<Case>{
             {{"--configure"}, "Update interval in seconds [2]: "},
             {{"--write-config", existing}, "Overwrite? [y/N] "},
         }) {
        TempDir io;
        cli::Run run;
        run.args = c.args;
        run.env = cli::home_env(home, "/nonexistent");
        // A safety net only: without the bound the test must not take the machine.
        if (test_support::ADDRESS_LIMIT_WORKS)
            run.address_space_limit = 1l << 30;
        const pid_t pid = cli::start(run, "/dev/zero", io / "out", io / "err");
        ASSERT_GT(pid, 0);

        std::string err;
        std::optional<unsigned long long> read;
        bool ended = false;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // Ends when enough has been read at the expected question, when the child exits, or at the
        // deadline. The checks after the loop tell these apart.
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            err = cli::read_file(io / "err");
            read = test_support::bytes_read(pid);
            // The question must still be the last thing on standard error: a program that took
            // part of the line as a reply would have moved on to further output.
            if (read && err.ends_with(c.question) && *read >= READ_ENOUGH)
                break;
            // With WNOHANG the call gives 0 while the child runs. Once it gives the pid, the child
            // is reaped and the number may be used again, so `ended` also guards the kill below.
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::optional<unsigned long long> peak;
        if (!ended) {
            // Has to be read before the kill, because the system drops a process's memory figures
            // when it ends.
            peak = test_support::peak_resident_bytes(pid);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }

        // Checked after the child is stopped, since a failed ASSERT leaves the test at once and
        // would leave the child running.
        ASSERT_FALSE(ended) << "it ended on an endless line:\n" << err;
        EXPECT_TRUE(err.ends_with(c.question)) << err;
        ASSERT_TRUE(read && peak);
        EXPECT_GE(*read, READ_ENOUGH);
        EXPECT_LE(*peak, RESIDENT_AT_MOST) << "after reading " << *read << " bytes";
    }
    // Neither run got a finished answer, so the file must be untouched.
    EXPECT_EQ(cli::read_file(existing), "size = 64\n");
}

// A comment saved in Latin-1 costs only its own line, and a byte order mark
// put before the first key by an editor costs nothing: the wizard shows the
// file's values as current, and a confirmed save keeps them.
TEST(Wizard, ALatin1CommentOrAByteOrderMarkCostsNoValueOfTheFile) {
    for (const std::string first_line : {"# Farbe f\xfcr den Balken\n", "\xEF\xBB\xBF"}) {
        SCOPED_TRACE(first_line);
        Wizard w;
        std::filesystem::create_directories(w.home / ".config/Quarlet");
        // The Latin-1 comment ends its own line, but the byte order mark has no newline and so
        // sits directly before "size" on the same line.
        const std::string old_text = first_line + "size = 128\ncolor = 1, 2, 3\n";
        cli::write_file(w.config_path(), old_text);

        cli::Result r = w.run(std::nullopt);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.err.find("Window size (64-1024) [128]: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Main color R,G,B [1, 2, 3]: "), std::string::npos) << r.err;
        EXPECT_TRUE(r.err.ends_with("Overwrite? [y/N] Aborted.\n")) << r.err;
        // An exact comparison, so the odd bytes at the start must survive an aborted save too.
        EXPECT_EQ(cli::read_file(w.config_path()), old_text);

        r = w.run(std::string(9, '\n') + "y\n");
        EXPECT_EQ(r.status, 0);
        Settings expected;
        expected.size = 128;
        expected.color = {1, 2, 3};
        // The new text is rendered from the settings alone, so the old comment or mark is not
        // carried over.
        EXPECT_EQ(cli::read_file(w.config_path()), render_config_text(expected));
    }
}

TEST(Wizard, SavesWhereWriteConfigSays) {
    Wizard w;
    std::string target = w.home / "q.conf";
    // The target does not exist yet, so the save goes ahead without an overwrite question.
    cli::Result r = w.run("\n128\n", {"--write-config", target});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.ends_with("Config written to " + target + "\n")) << r.err;
    // The newline in front makes the key start its line, so a commented-out size would not match.
    EXPECT_NE(cli::read_file(target).find("\nsize = 128\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(w.config_path()));
}

TEST(Wizard, NoPathIsReportedAfterTheQuestions) {
    TempDir bin;
    // The environment holds PATH alone, without HOME. The missing path stops the program only when
    // it comes to save, so all the questions are still asked.
    cli::Result r = cli::run({"--configure"}, {"PATH=" + bin.path().string()}, "\n128\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, DEFAULT_PROMPTS + "Cannot determine config path (HOME not set)\n");
}

// A terminal that goes away sends SIGHUP; in the wizard that still ends the
// program by the signal's default action, though the normal run reloads on it.
TEST(Wizard, SighupWhileWaitingForAnAnswerEndsIt) {
    TempDir home;
    int input[2];
    int errors[2];
    // Close-on-exec keeps the child from holding spare pipe ends; the copies made by dup2 do not
    // carry the flag and stay open as its standard streams.
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    std::string exe = QUARLET_EXE;
    std::string mode = "--configure";
    char* argv[] = {exe.data(), mode.data(), nullptr};
    std::vector<std::string> env_text = cli::home_env(home, "/nonexistent");
    // Points into the strings of `env_text`, which must stay unchanged until the exec. Both are
    // built before the fork, so the child has nothing to allocate.
    std::vector<char*> envp;
    for (auto& entry : env_text)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(input[0], 0);
        ::dup2(errors[1], 1);
        ::dup2(errors[1], 2);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(errors[1]);
    // The first prompt shows that it waits for an answer on its input.
    std::string seen;
    while (seen.find("Update interval in seconds [2]: ") == std::string::npos) {
        char chunk[256];
        // The parent has closed its own write end, so a child that dies early gives 0 here instead
        // of a read that blocks forever. The input's write end stays open, so the wizard waits for
        // an answer rather than seeing end of input.
        const ssize_t n = ::read(errors[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        seen.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_NE(seen.find("Update interval"), std::string::npos) << seen;
    ::kill(pid, SIGHUP);

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pid_t done = 0;
    // Polls so that a wizard which ignores the signal fails the test instead of hanging it.
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // `done` stays 0 through this cleanup, so the assertion on it still reports that the signal
    // did not end the program.
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(input[1]);
    ::close(errors[0]);
    ASSERT_EQ(done, pid) << "the wizard outlived the SIGHUP";
    // A handler that exited normally would fail here: the status must show death by the signal
    // itself.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGHUP);
    EXPECT_FALSE(std::filesystem::exists(cli::default_config_path(home)));
}
