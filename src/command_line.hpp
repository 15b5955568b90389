// The reader's command line: kelprs [OPTIONS] [ISSUE_DIR]. It is read before the terminal is
// touched, so --help, --version and a bad command line work without one and draw nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace kelprs {

// Reader settings given on the command line: each option of read_command_line sets one global
// here, read by the parts of the reader it concerns.

// --idle-minutes N: the reader ends after N minutes (a decimal number) without a key; 0: never.
extern double idle_minutes;
// --charset cp437: glyphs go to the terminal as code page 437 bytes, not in the locale's encoding.
extern bool charset_cp437;
// 1 unless --no-mouse: the menus, the viewer and the info screens take clicks and the wheel.
extern std::uint8_t mouseon;
// 1 when P in the viewer prints. A reader over SSH (SSH_CONNECTION set) would print on the
// server's printer, never its user's: there P prints only with --print. --no-print turns it off
// anywhere.
extern std::uint8_t printon;

// The start-up answers given beforehand, by --font, --colours and --show or in the
// configuration file: a question answered so is not asked.
struct StartAnswers {
    std::optional<std::uint8_t> font;                    // fonton
    std::optional<std::array<std::uint8_t, 2>> colours;  // fcolor, bcolor
    std::optional<std::uint8_t> show;                    // 1: the first picture show runs
};
extern StartAnswers answers;
// Whether the reader remembers where each issue was left and reads its configuration file: on,
// except over SSH (SSH_CONNECTION set) without --remember, where an account is shared by
// strangers.
extern bool remember_on;
// The reader was given a shelf (a folder of issues) rather than one issue.
extern bool shelfon;

// An answer as the command line and the configuration file give it; nullopt for anything else.
// "yes" or "no"; "default" or "FG,BG" with FG 0-15 and BG 0-7.
std::optional<std::uint8_t> yes_or_no(std::string_view text);
std::optional<std::array<std::uint8_t, 2>> colours_of(std::string_view text);
inline constexpr std::array<std::uint8_t, 2> kDefaultColours = {15, 1};

// Exit status of a bad command line (its one-line message is on standard error).
inline constexpr int kUsageStatus = 2;
// Returned by read_command_line when the reader is to run.
inline constexpr int kRunReader = -1;
// The largest --idle-minutes taken (about two years).
inline constexpr double kMaxIdleMinutes = 1e6;

// Reads the command line (and the configuration file), sets the reader settings and, when ISSUE
// is given, makes it the current folder: a folder holding an issue, so that the issue files and
// the companion programs are found there exactly as if the reader had been started in it; a
// folder holding issues one level down (a shelf, shelfon set); or an issue's .zip archive, read
// out into a private folder (`unpacked`). Returns kRunReader, or the status to end with: 0 after
// --help or --version (printed on standard output), kUsageStatus after a bad command line, a
// named folder holding neither an issue nor a shelf, or an archive that is refused.
int read_command_line(int argc, char** argv);

// The width that --help keeps to: a line of an 80-column terminal without its last column, where
// some terminals wrap.
inline constexpr std::size_t kHelpWidth = 79;

// `text` with each line longer than `width` broken at the spaces before it; a word longer than
// the width stands alone on its line.
std::string wrap_words(std::string_view text, std::size_t width);

// Makes the --help of `app`, and of the subcommands added to it afterwards, keep within
// kHelpWidth columns: descriptions wrap in their column.
void wrap_help(CLI::App& app);

}  // namespace kelprs
