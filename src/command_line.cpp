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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "base/safe_text.hpp"

namespace kelprs {

double idle_minutes = 0;
bool charset_cp437 = false;
std::uint8_t mouseon = 1;
std::uint8_t printon = 1;

namespace {

constexpr const char* kDescription =
    "kelprs - the reader of The KEL Report, a disk magazine for the terminal.\n"
    "Reads the issue (KELPRS.TBL and KELPRS.DAT, with its companion programs) in\n"
    "ISSUE_DIR, or in the current folder when none is given, in a terminal of at\n"
    "least 80x25.\n";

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
    "  F3, F4, F5, 1, 2, 3   section menu  the three picture shows\n"
    "  Esc, q, Q             everywhere    back a level; quits in the section menu\n"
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
    "  2                     bad command line\n"
    "  3                     ended after --idle-minutes without a key\n"
    "  4                     out of memory\n"
    "  254                   the article text KELPRS.DAT could not be opened\n"
    "  255                   the section table KELPRS.TBL could not be opened\n"
    "  128+n                 ended by signal n (130 after Ctrl-C)\n";

// A name quoted for a message.
std::string in_quotes(std::string_view name) {
    return "'" + printable(name) + "'";
}

int bad_command_line(const std::string& message) {
    std::fprintf(stderr, "kelprs: %s\n", message.c_str());
    return kUsageStatus;
}

// A number of minutes above zero, decimals allowed ("0.5", "15"); nullopt for anything else.
std::optional<double> minutes_of(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || value <= 0 ||
        value > kMaxIdleMinutes)
        return std::nullopt;
    return value;
}

}  // namespace

int read_command_line(int argc, char** argv) {
    // Only the character classes, for printable(); the terminal back end sets the rest later.
    std::setlocale(LC_CTYPE, "");

    CLI::App app{kDescription, "kelprs"};
    app.set_version_flag("--version", std::string("kelprs ") + KELPRS_VERSION,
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
    app.add_flag("--no-print", no_print, "P prints nothing")->excludes(print_option);

    std::string issue_dir;
    auto* dir_option =
        app.add_option("ISSUE_DIR", issue_dir, "Issue folder (default: the current folder)");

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
        return bad_command_line(printable(e.what()) + " (see kelprs --help)");
    }

    // What CLI11 left: unknown options, and folders beyond the first. A "--" only ends the
    // options, and may be among them.
    bool options_ended = false;
    for (const std::string& extra : app.remaining()) {
        if (extra == "--" && !options_ended) {
            options_ended = true;
            continue;
        }
        if (!options_ended && extra.size() > 1 && extra.front() == '-')
            return bad_command_line("unknown option " + in_quotes(extra) + " (see kelprs --help)");
        return bad_command_line("only one issue folder can be given, not also " + in_quotes(extra));
    }

    if (idle_option->count() > 0) {
        auto minutes = minutes_of(idle_text);
        if (!minutes)
            return bad_command_line("--idle-minutes takes a number of minutes above 0, not " +
                                    in_quotes(idle_text));
        idle_minutes = *minutes;
    }
    if (charset_option->count() > 0) {
        if (charset_text != "cp437" && charset_text != "CP437")
            return bad_command_line("--charset takes cp437, not " + in_quotes(charset_text));
        charset_cp437 = true;
    }

    mouseon = no_mouse ? 0 : 1;
    const char* ssh = std::getenv("SSH_CONNECTION");
    printon = no_print || (!print && ssh != nullptr && *ssh != '\0') ? 0 : 1;
    if (dir_option->count() > 0 && ::chdir(issue_dir.c_str()) != 0) {
        int error = errno;
        return bad_command_line("cannot enter the issue folder " + in_quotes(issue_dir) + ": " +
                                std::strerror(error));
    }
    return kRunReader;
}

}  // namespace kelprs
