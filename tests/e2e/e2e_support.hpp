// Running the real reader in a pseudo-terminal: a throw-away issue folder, the reader started in
// it, and the steps most tests go through (the dialogue, the menus, the viewer).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/pty_terminal.hpp"

namespace kelprs::e2e {

using namespace kelprs::test;
namespace fs = std::filesystem;

inline constexpr std::string_view kFontPrompt = "Use Special Font [N] ? ";
inline constexpr std::string_view kColoursPrompt = "Use Default Colors For Reading [Y] ? ";
inline constexpr std::string_view kForegroundPrompt = "Foreground Color : ";
inline constexpr std::string_view kBackgroundPrompt = "Background Color : ";
inline constexpr std::string_view kVgaPrompt = "VGA [Y] ? ";

// The tiny issue: "News" (articles "Hello" by Ann and "Later" by Bob) and "Sports" ("Goal" by Cy).
inline constexpr std::string_view kFirstLine = "Welcome to the tiny issue.";

// A folder of its own for one run of the reader, removed with everything in it at the end.
class IssueDir {
  public:
    IssueDir();
    ~IssueDir();
    IssueDir(const IssueDir&) = delete;
    IssueDir& operator=(const IssueDir&) = delete;
    const fs::path& path() const { return path_; }
    // Writes KELPRS.TBL and KELPRS.DAT of the tiny issue.
    void write_tiny_issue() const;
    void remove(const char* name) const;

  private:
    fs::path path_;
};

// Installs the companion programs and their pictures into the issue folder.
void install_companions(const IssueDir& dir);
// A picture drawn with block symbols covers most of the screen with non-ASCII glyphs.
bool shows_picture(const PtyTerminal& t);
// Only the stored names of the companion programs are in the folder: nothing was left runnable.
::testing::AssertionResult stored_names_back(const IssueDir& dir);

// The reader run without any terminal: standard input from /dev/null, its output into pipes, a
// session of its own; `args` follow the program's name, `env` changes its environment (see
// test_environment).
struct PipedRun {
    std::string out, err;
    std::optional<int> status;  // exit status; nullopt when it had to be killed
};
PipedRun run_without_terminal(const fs::path& dir, const std::vector<std::string>& args,
                              const EnvChanges& env = {});

// Options that start the reader in `dir` (80x25, xterm-256color, a UTF-8 locale).
PtyOptions reader_options(const fs::path& dir);

// The rows of the screen with trailing blanks removed, 1-based.
std::string trimmed_row(const PtyTerminal& t, int row);

// The glyphs of `n` cells of a row from column `col`.
std::string cells_text(const PtyTerminal& t, int row, int col, int n);

// A row compared with what it should show: glyphs from column 1 (exactly, full width when the
// text is 80 cells long) and colour maps as fg_row/bg_row write them, '?' for any colour.
::testing::AssertionResult row_shows(const PtyTerminal& t, int row, std::string_view glyphs,
                                     std::string_view fg, std::string_view bg);

// Waits for a prompt of the dialogue at the end of a row and for the reader to go quiet.
::testing::AssertionResult wait_for_prompt(PtyTerminal& t, std::string_view prompt);
// Answers the dialogue with Enter, Enter, "n" and waits until the section menu shows; with
// `special_font`, "y" to the first question instead of Enter.
::testing::AssertionResult reach_section_menu(PtyTerminal& t, bool special_font = false);
// Waits for the section menu after the dialogue has been answered.
::testing::AssertionResult wait_for_section_menu(PtyTerminal& t);
// A picture show started from the section menu, until the menu is back: every picture of the
// show, one key each.
::testing::AssertionResult through_the_show(PtyTerminal& t);
// From the section menu: Enter on the first section, Enter on its first article, and waits until
// the article's first line shows.
::testing::AssertionResult open_first_article(PtyTerminal& t);

// Waits until the program has read every key typed so far from its terminal (the terminal's
// input queue is empty). Reading is not acting on them: where a key must show no effect, see
// no_effect.
::testing::AssertionResult wait_keys_read(PtyTerminal& t);

// Waits until the program has read the keys typed so far and has had the time to drop those it
// drops, where dropping a key shows nothing: a key typed while the screen is cut, a lone Esc (told
// from a key sequence 25 ms after it) or a sequence it does not know (whose rest it swallows).
// Half a second is that time on a loaded machine; before it, a resize or another key could
// still change what the reader makes of them.
::testing::AssertionResult wait_keys_dropped(PtyTerminal& t);

// The whole screen, glyphs and colours, for telling whether anything changed.
std::string whole_screen(const PtyTerminal& t);

// Checks that the keys typed since `before` was taken changed nothing. Quiet for a while would
// prove nothing on a slow machine, so a marker follows the keys, which the reader takes in order:
// the help screen, opened with "h" and closed with "x" (it is there at every level). Once the
// screen is back, the keys had their chance to act, and the screen must be `before` again.
::testing::AssertionResult no_effect(PtyTerminal& t, const std::string& before);

// The bytes the reader writes for `keys` that must change nothing: what the marker of no_effect
// costs after the keys less what it costs alone, from the same screen. 0 when the keys wrote
// nothing.
std::int64_t bytes_of_no_effect(PtyTerminal& t, std::string_view keys);

// The program's end with the terminal given back: the alternate screen left, the cursor shown
// and the terminal modes as they were before the program started.
::testing::AssertionResult terminal_restored(const PtyTerminal& t);

}  // namespace kelprs::e2e
