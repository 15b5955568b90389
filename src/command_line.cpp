// The reader's command line, read with CLI11 as kelissue's is. Options go in
// read_command_line, one line each, with the reader setting they set declared in
// command_line.hpp; --help lists them by itself.
#include "src/command_line.hpp"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>

#include <CLI/CLI.hpp>

#include "base/posix_fd.hpp"
#include "base/safe_text.hpp"
#include "base/signals.hpp"
#include "src/issue/archive.hpp"
#include "src/issue/opening.hpp"
#include "src/settings.hpp"

namespace kelprs {

// mouseon, printon and remember_on are overwritten on every run by read_command_line; the other
// settings keep these values when their option is absent.
double idle_minutes = 0;
bool charset_cp437 = false;
std::uint8_t mouseon = 1;
std::uint8_t printon = 1;
StartAnswers answers;
bool remember_on = false;
bool shelfon = false;

namespace {

// The program's description at the top of --help; WrappingFormatter::make_description wraps it to
// kHelpWidth.
constexpr const char* kDescription =
    "kelprs - the reader of The KEL Report, a disk magazine for the terminal.\n"
    "Reads the issue (KELPRS.TBL and KELPRS.DAT, with its companion programs) in\n"
    "the folder ISSUE, or in the current folder when none is given, in a terminal\n"
    "of at least 80x25. ISSUE may also be an issue's .zip archive, read without\n"
    "unpacking it, or a shelf: a folder holding issues (folders or .zip archives)\n"
    "one level down, from which one is chosen.\n";

// The footer of --help. It passes through make_footer, so a line longer than kHelpWidth, such as
// the mouse-click line (90 columns), is broken at its last fitting space and goes on at the left
// margin, not in its column.
constexpr const char* kFooter =
    "Keys:\n"
    "  Up, Down, k, j        menus         move the highlight (wraps around)\n"
    "  Home, End, g, G       menus         the first, the last entry\n"
    "  Enter                 menus         open the section or article\n"
    "  Up, Down, k, j        article       scroll by one line\n"
    "  PgUp, PgDn, b, Space  article       scroll by one page (22 lines)\n"
    "  Home, End, g, G       article       the first, the last page\n"
    "  P                     article       print the article (lp, or lpr; over SSH only\n"
    "                                      with --print)\n"
    "  F1, i                 everywhere    credits (any key closes them)\n"
    "  F2, h                 everywhere    help (any key closes it)\n"
    "  ?                     everywhere    the keys added to the original ones\n"
    "  /                     article       search forward from the line below the top\n"
    "  n, N                  article       the next, the previous hit (round the ends)\n"
    "  /                     menus         search every article; Enter opens a hit\n"
    "  /                     shelf         search every issue; Enter opens a hit\n"
    "  F3, F4, F5, 1, 2, 3   section menu  the three picture shows\n"
    "  r                     section menu  reopen the article where it was left\n"
    "  Up, Down, PgUp, PgDn  shelf         move the highlight (Enter opens the issue)\n"
    "  r                     shelf         open the issue where it was left\n"
    "  Esc, q, Q             everywhere    back a level; quits in the section menu\n"
    "                                      (back to the shelf) and on the shelf\n"
    "  Esc, q, Q             too small     end the reader (a terminal below 80x25)\n"
    "  Ctrl-C                everywhere    end the reader at once (in a picture show:\n"
    "                                      the show)\n"
    "  mouse click           menus         open the entry (a click on an info screen closes it)\n"
    "  mouse wheel           menus         move the highlight, one entry per step\n"
    "  mouse wheel           article       scroll by one line per step\n"
    "A search finds the text as typed, letters without regard to case (accents kept).\n"
    "\n"
    "Exit status:\n"
    "  0                     normal end (Esc in the section menu)\n"
    "  1                     no usable terminal\n"
    "  2                     bad command line (a folder with no issue, a refused\n"
    "                        archive, a bad answer to a start-up question)\n"
    "  3                     ended after --idle-minutes without a key\n"
    "  4                     out of memory\n"
    "  254                   the article text KELPRS.DAT could not be opened\n"
    "  255                   the section table KELPRS.TBL could not be opened\n"
    "  128+n                 ended by signal n (130 after Ctrl-C)\n"
    "\n"
    "Files:\n"
    "  $XDG_CONFIG_HOME/kelprs/config.toml   start-up answers: font = \"yes\"|\"no\",\n"
    "                        colours = \"default\"|\"FG,BG\", show = \"yes\"|\"no\"\n"
    "  $XDG_STATE_HOME/kelprs/places         where each issue was left\n"
    "  (neither is read or written over SSH without --remember)\n";

// A name quoted for a message.
std::string in_quotes(std::string_view name) {
    // The name goes through printable() before the quotes are added, so the quotes themselves are
    // never altered.
    return "'" + printable(name) + "'";
}

// Prints the one-line message with a "kelprs:" prefix on standard error and hands back
// kUsageStatus, so each caller can end with return bad_command_line(...).
int bad_command_line(const std::string& message) {
    std::fprintf(stderr, "kelprs: %s\n", message.c_str());
    return kUsageStatus;
}

// A number of minutes above zero, decimals allowed ("0.5", "15"); nullopt for anything else.
std::optional<double> minutes_of(const std::string& text) {
    // strtod would skip leading white space and so take " 15"; refusing it here keeps the whole
    // text a bare number. An empty text has nothing to parse.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    // errno is cleared so that an ERANGE set by this call alone is seen: "1e400" overflows and
    // "1e-400" underflows, and both are refused.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be the number ("15min" stops at 'm' and is refused), and it must be
    // finite and within (0, kMaxIdleMinutes]: "inf", "nan", "0" and "-1" are refused, while "0.5"
    // gives 0.5.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || value <= 0 ||
        value > kMaxIdleMinutes)
        return std::nullopt;
    return value;
}

// What the argument names: a folder (entered), or an archive (read out and entered). Returns
// kRunReader or the status of a bad command line.
int enter_issue(const std::string& named) {
    // stat follows symbolic links, so a link to a folder or to a .zip archive is taken as what it
    // points to.
    struct stat st {};
    if (::stat(named.c_str(), &st) != 0) {
        // errno is saved before the message is built, because building the strings may change it.
        const int error = errno;
        return bad_command_line("cannot open the issue " + in_quotes(named) + ": " +
                                std::strerror(error));
    }
    // A regular file is accepted only with a .zip ending, in any case; its contents play no part
    // in this choice.
    if (S_ISREG(st.st_mode) && !is_archive_name(named))
        return bad_command_line(in_quotes(named) + " is neither a folder nor a .zip archive");
    if (S_ISREG(st.st_mode)) {
        // Opened read-only, closed in any program the reader later execs (O_CLOEXEC), and never
        // made the controlling terminal (O_NOCTTY).
        const UniqueFd archive(::open(named.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!archive) {
            const int error = errno;
            return bad_command_line("cannot open the issue " + in_quotes(named) + ": " +
                                    std::strerror(error));
        }
        std::string why;
        // unpack_issue fills why when it refuses. The reason can quote entry names taken from the
        // archive, so it goes through printable() here.
        unpacked = unpack_issue(archive.get(), why);
        if (!unpacked) return bad_command_line(in_quotes(named) + " is refused: " + printable(why));
        // The reader then runs in the folder the archive was read out into, just as it would in an
        // issue folder. A .zip is always taken as one issue, never as a shelf, so shelfon stays
        // unset on this path.
        if (::chdir(unpacked->path().c_str()) != 0) {
            const int error = errno;
            return bad_command_line("cannot enter " + in_quotes(unpacked->path().string()) + ": " +
                                    std::strerror(error));
        }
        return kRunReader;
    }
    // Anything else stat reports, such as a device or a FIFO, is refused with the same message as
    // a file without .zip.
    if (!S_ISDIR(st.st_mode))
        return bad_command_line(in_quotes(named) + " is neither a folder nor a .zip archive");
    // The folder becomes the current one before it is examined, so what_folder_holds looks at
    // AT_FDCWD and later relative names resolve inside it.
    if (::chdir(named.c_str()) != 0) {
        const int error = errno;
        return bad_command_line("cannot enter the issue folder " + in_quotes(named) + ": " +
                                std::strerror(error));
    }
    // Only a shelf sets shelfon; a plain issue leaves it false, and a folder holding neither falls
    // through to the message below.
    switch (what_folder_holds(AT_FDCWD)) {
        case FolderHolds::issue:
            return kRunReader;
        case FolderHolds::shelf:
            shelfon = true;
            return kRunReader;
        case FolderHolds::nothing:
            break;
    }
    return bad_command_line(in_quotes(named) +
                            " holds no issue (no KELPRS.TBL) and no issues one level down "
                            "(folders holding KELPRS.TBL, or .zip archives)");
}

// CLI11's help with every description wrapped: an option's or a subcommand's in its column, the
// program's or subcommand's own description and the footer across the width.
class WrappingFormatter : public CLI::Formatter {
  public:
    // The option's usual description, wrapped to the width the names column leaves: with a column
    // 30 wide, that is 49 columns.
    std::string make_option_desc(const CLI::Option* opt) const override {
        return wrap_words(CLI::Formatter::make_option_desc(opt), column());
    }
    // Rebuilt with format_help rather than taken from the base formatter, so that the subcommand's
    // description is wrapped before it is laid out beside its name.
    std::string make_subcommand(const CLI::App* sub) const override {
        std::stringstream out;
        CLI::detail::format_help(out, sub->get_display_name(true),
                                 wrap_words(sub->get_description(), column()), get_column_width());
        return out.str();
    }
    // The program's description runs across the full kHelpWidth, not in a column.
    std::string make_description(const CLI::App* app) const override {
        return wrap_words(CLI::Formatter::make_description(app), kHelpWidth);
    }
    // The footer likewise wraps across the full kHelpWidth.
    std::string make_footer(const CLI::App* app) const override {
        return wrap_words(CLI::Formatter::make_footer(app), kHelpWidth);
    }

  private:
    // What is left of a line for a description after the column of names.
    std::size_t column() const { return kHelpWidth - get_column_width(); }
};

}  // namespace

// Only the exact lowercase words are accepted: "Yes", "y" and "no " all give nullopt. The 1 and 0
// are the values the start-up answers store.
std::optional<std::uint8_t> yes_or_no(std::string_view text) {
    if (text == "yes") return 1;
    if (text == "no") return 0;
    return std::nullopt;
}

// Splits "FG,BG" at the first comma. "10,4" gives {10, 4}. "10,8" fails because the background
// must be below 8, and "16,1" fails because the text colour must be below 16. "10" has no comma,
// and "10,4,2" fails because the background digits "4,2" stop at the second comma.
std::optional<std::array<std::uint8_t, 2>> colours_of(std::string_view text) {
    if (text == "default") return kDefaultColours;
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    auto number = [](std::string_view digits, int limit) -> std::optional<std::uint8_t> {
        int value = 0;
        // from_chars takes no leading '+' or space. A '-' parses, but the value < 0 check refuses
        // it. The end must reach the last character, so "3x" is refused.
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() ||
            value < 0 || value >= limit)
            return std::nullopt;
        return static_cast<std::uint8_t>(value);
    };
    const auto fg = number(text.substr(0, comma), 16), bg = number(text.substr(comma + 1), 8);
    if (!fg || !bg) return std::nullopt;
    return std::array<std::uint8_t, 2>{*fg, *bg};
}

// Each input line is wrapped on its own and keeps its newline, so "a\n" stays "a\n" and an empty
// text gives an empty string.
std::string wrap_words(std::string_view text, std::size_t width) {
    std::string out;
    while (!text.empty()) {
        // On the last line find returns npos, and substr(0, npos) takes all that is left.
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // After the last line the text becomes empty, which ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Example at width 10: in "alpha beta gamma" the last space in reach is at index 10. The
        // result is "alpha beta" (10 columns) and then "gamma"; the space at the cut is dropped.
        while (line.size() > width) {
            // The last space that leaves the line within the width, or else the first after it.
            std::size_t cut = line.rfind(' ', width);
            // A cut at 0 would put an empty line first. In that case, as for a first word longer
            // than the width, the first space beyond the width is taken: "abcdefghijkl mn" at
            // width 5 gives "abcdefghijkl" and then "mn".
            if (cut == std::string_view::npos || cut == 0) cut = line.find(' ', width);
            // With no space after the width, the rest stays one line, longer than the width.
            if (cut == std::string_view::npos) break;
            // append returns the string, so the newline goes right after the cut part.
            out.append(line.substr(0, cut)) += '\n';
            line = line.substr(cut + 1);
        }
        out.append(line);
        if (end != std::string_view::npos) out += '\n';
    }
    return out;
}

void wrap_help(CLI::App& app) {
    app.formatter(std::make_shared<WrappingFormatter>());
}

int read_command_line(int argc, char** argv) {
    // Only the character classes, for printable(); the terminal back end sets the rest later.
    std::setlocale(LC_CTYPE, "");

    CLI::App app{kDescription, "kelprs"};
    wrap_help(app);
    // -V and --version print "kelprs " followed by KELPRS_VERSION, then end through the
    // CLI::Success branch below.
    app.set_version_flag("-V,--version", std::string("kelprs ") + KELPRS_VERSION,
                         "Print the version and exit");
    app.footer(kFooter);
    // Unknown options and a second folder are told apart and named below.
    app.allow_extras();

    bool no_mouse = false;
    app.add_flag("--no-mouse", no_mouse,
                 "Leave the mouse to the terminal (its own text selection) instead of taking "
                 "clicks and the wheel");

    bool print = false, no_print = false;
    auto* print_option = app.add_flag(
        "--print", print,
        "Print with P also over SSH, on the printer of the machine the reader runs on");
    // Giving both --print and --no-print is a CLI11 parse error. It is reported through the
    // ParseError branch with status kUsageStatus.
    app.add_flag("--no-print", no_print, "P prints nothing")->excludes(print_option);

    // The positional ISSUE takes one value; a further folder is left among the extras and named
    // below.
    std::string issue_dir;
    auto* dir_option = app.add_option(
        "ISSUE", issue_dir,
        "Issue folder, an issue's .zip archive, or a shelf of issues (default: the current "
        "folder)");

    // These values are kept as text and checked after parsing, so each bad value gets a message
    // naming what its option takes.
    std::string font_text, colours_text, show_text;
    auto* font_option =
        app.add_option("--font", font_text, "Answer the special-font question (yes or no)")
            ->type_name("yes|no");
    auto* colours_option =
        app.add_option("--colours", colours_text,
                       "Answer the colour questions: the default reading colours, or a text "
                       "colour 0-15 and a background colour 0-7")
            ->type_name("default|FG,BG");
    auto* show_option =
        app.add_option("--show", show_text, "Answer the picture-show question (yes or no)")
            ->type_name("yes|no");
    bool remember = false;
    app.add_flag("--remember", remember,
                 "Over SSH too, remember where each issue was left and read the configuration "
                 "file (a served account is shared by strangers, so by default neither is done "
                 "there)");

    // Also kept as text, and checked after parsing by minutes_of and against the two cp437
    // spellings.
    std::string idle_text, charset_text;
    auto* idle_option = app.add_option("--idle-minutes", idle_text,
                                       "End after N minutes without a key (0.5: half a minute)")
                            ->type_name("N");
    auto* charset_option =
        app.add_option("--charset", charset_text, "Glyphs as code page 437 bytes (BBS terminals)")
            ->type_name("cp437");

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);  // --help, --version: on standard output, status 0
    } catch (const CLI::ParseError& e) {
        // CLI11's message may quote what was typed, so it goes through printable(). The status is
        // kUsageStatus.
        return bad_command_line(printable(e.what()) + " (see kelprs --help)");
    }

    // What CLI11 left: unknown options, and folders beyond the first. A "--" only ends the
    // options, and may be among them.
    bool options_ended = false;
    // Only the first extra that is not an opening "--" is ever judged, because each case below
    // returns.
    for (const std::string& extra : app.remaining()) {
        if (extra == "--" && !options_ended) {
            options_ended = true;
            continue;
        }
        // Before "--", an extra beginning with '-' is an unknown option. A lone "-", and
        // everything after "--" (even "--x" or a second "--"), counts as a second folder.
        if (!options_ended && extra.size() > 1 && extra.front() == '-')
            return bad_command_line("unknown option " + in_quotes(extra) + " (see kelprs --help)");
        return bad_command_line("only one issue folder can be given, not also " + in_quotes(extra));
    }

    // Each option is checked only when given (count() > 0), so an absent one keeps its default.
    // The first bad value ends the run with kUsageStatus.
    if (idle_option->count() > 0) {
        auto minutes = minutes_of(idle_text);
        if (!minutes)
            return bad_command_line("--idle-minutes takes a number of minutes above 0, not " +
                                    in_quotes(idle_text));
        idle_minutes = *minutes;
    }
    if (charset_option->count() > 0) {
        // Only these two spellings are taken; "Cp437" is refused.
        if (charset_text != "cp437" && charset_text != "CP437")
            return bad_command_line("--charset takes cp437, not " + in_quotes(charset_text));
        charset_cp437 = true;
    }

    if (font_option->count() > 0) {
        answers.font = yes_or_no(font_text);
        if (!answers.font)
            return bad_command_line("--font takes yes or no, not " + in_quotes(font_text));
    }
    // "default" stores kDefaultColours, the same pair that "15,1" gives.
    if (colours_option->count() > 0) {
        answers.colours = colours_of(colours_text);
        if (!answers.colours)
            return bad_command_line(
                "--colours takes default, or FG,BG with a text colour 0-15 and a background "
                "colour 0-7, not " +
                in_quotes(colours_text));
    }
    if (show_option->count() > 0) {
        answers.show = yes_or_no(show_text);
        if (!answers.show)
            return bad_command_line("--show takes yes or no, not " + in_quotes(show_text));
    }

    mouseon = no_mouse ? 0 : 1;
    // Over SSH an account is shared by strangers: printing and what the reader keeps for the
    // account are theirs to ask for.
    const char* ssh = std::getenv("SSH_CONNECTION");
    // An empty SSH_CONNECTION counts as not being over SSH.
    const bool over_ssh = ssh != nullptr && *ssh != '\0';
    // || binds before ?:. So --no-print gives 0 anywhere, SSH without --print gives 0, and --print
    // or a local run gives 1.
    printon = no_print || (!print && over_ssh) ? 0 : 1;
    // Always on locally; over SSH only with --remember.
    remember_on = remember || !over_ssh;
    // The answers of the command line go before those of the file.
    if (remember_on) read_configuration(answers);
    // An ending signal from here on is taken up by the run, so that it also removes what an
    // archive was read out into.
    install_signal_handlers();
    // With ISSUE given, the result of enter_issue is the result: kRunReader or kUsageStatus.
    if (dir_option->count() > 0) return enter_issue(issue_dir);
    // Without ISSUE the current folder is only examined for a shelf. Unlike a named folder, a
    // current folder holding neither an issue nor a shelf is not refused here.
    shelfon = what_folder_holds(AT_FDCWD) == FolderHolds::shelf;
    return kRunReader;
}

}  // namespace kelprs
