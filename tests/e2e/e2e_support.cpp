/*
 * Implements the end-to-end helpers: a throw-away issue folder holding the tiny issue, one
 * companion install shared by the whole test program, a run of the reader with no terminal at all,
 * and assertions that drive or inspect a PtyTerminal. Each waiting helper pairs a wait for text
 * with settle, so the checks that follow see the screen only once the reader has stopped writing.
 * reach_section_menu chains wait_for_prompt through the three dialogue questions and ends in
 * wait_for_section_menu. no_effect and bytes_of_no_effect rest on wait_keys_read, which watches
 * the terminal's input queue, and on the help screen as a marker the reader takes in order.
 */
#include "tests/e2e/e2e_support.hpp"
#include "harness/run_program.hpp"
#include "tests/support/temp_dir.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kelissue/issue_writer.hpp"

namespace kelprs::e2e {

IssueDir::IssueDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern lives in a writable string
    // that afterwards holds the name of the folder it created.
    std::string pattern = (fs::temp_directory_path() / "kelprs-e2e-XXXXXX").string();
    // A failed mkdtemp throws with errno, so no test goes on without a folder of its own.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

IssueDir::~IssueDir() {
    // The error_code overload keeps the destructor from throwing when the removal fails.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void IssueDir::write_tiny_issue() const {
    // Two sections, the first with two articles; kFirstLine opens the first article of the first
    // section, the text open_first_article waits for.
    const std::vector<kelissue::Section> sections = {
        {"News",
         {{"Hello", "Ann", {std::string(kFirstLine), "A second line."}},
          {"Later", "Bob", {"Later text."}}}},
        {"Sports", {{"Goal", "Cy", {"One nil."}}}},
    };
    kelissue::write_issue(path_, kelissue::layout_issue(sections));
}

void IssueDir::remove(const char* name) const {
    // fs::remove returns false for a file that is already gone, but throws on any other failure.
    fs::remove(path_ / name);
}

// kelissue install runs once per test program, into a folder of its own, and each issue folder
// gets a copy: an install flushes every file to disk, which throw-away folders do not need and
// which takes seconds for the sanitizers' large programs on a busy disk.
void install_companions(const IssueDir& dir) {
    // Function-local statics are initialised once, on the first call, and the installed folder
    // then lasts until the test program exits.
    static const test::TempDir installed("kelprs-companions");
    // The lambda runs only on the first call; a failed install is remembered, so every later call
    // fails its assertion without trying again.
    static const bool done = [] {
        // The quotes keep spaces in either path from splitting the shell command; the install's
        // output is thrown away.
        const std::string command = std::string("'") + KELISSUE_EXE + "' install '" +
                                    installed.path().string() + "' >/dev/null";
        return std::system(command.c_str()) == 0;
    }();
    // ASSERT_TRUE in a void function returns from it, so nothing is copied after a failed install.
    ASSERT_TRUE(done) << "kelissue install failed";
    // overwrite_existing lets the copy land over files of the same name already in the issue
    // folder.
    fs::copy(installed.path(), dir.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

bool shows_picture(const PtyTerminal& t) {
    int symbols = 0;
    for (int r = 1; r <= t.rows(); ++r)
        for (int c = 1; c <= t.cols(); ++c) {
            // In UTF-8 any byte of 0x80 or more belongs to a non-ASCII character, so one such byte
            // makes the cell count.
            const std::string glyph = t.cell(r, c).glyph;
            if (std::any_of(glyph.begin(), glyph.end(),
                            [](char b) { return static_cast<unsigned char>(b) >= 0x80; }))
                ++symbols;
        }
    // 400 is a fifth of the 2000 cells of an 80x25 screen; a screen that still shows the section
    // menu never counts, whatever its symbols.
    return symbols > 400 && !t.contains("Section Selection");
}

::testing::AssertionResult stored_names_back(const IssueDir& dir) {
    // The first problem found is reported: a stored name missing, then a runnable name still
    // present.
    for (const char* name : {"fst.bin", "rst.bin", "gal01.cns", "gal02.cns", "gal03.cns"})
        if (!fs::exists(dir.path() / name))
            return ::testing::AssertionFailure() << name << " is missing";
    for (const char* name : {"fst.com", "rst.com", "gal01.exe", "gal02.exe", "gal03.exe"})
        if (fs::exists(dir.path() / name))
            return ::testing::AssertionFailure() << name << " was left behind";
    return ::testing::AssertionSuccess();
}

PipedRun run_without_terminal(const fs::path& dir, const std::vector<std::string>& args,
                              const EnvChanges& env_changes) {
    // A home of its own, as every run of the reader in a test has.
    std::optional<PrivateFolder> home;
    SpawnRequest request;
    // home lives until this function returns, after run_program has finished, so whatever
    // test_environment puts in it outlasts the run.
    request.environment = test_environment(env_changes, home);
    request.argv = {KELPRS_EXE};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.cwd = dir;
    request.null_input = true;
    request.new_session = true;  // its own session: no controlling terminal either
    // The reader gets five seconds before run_program gives up on it.
    const ProgramRun ran = run_program(request, 5s);
    PipedRun run{ran.out, ran.err, std::nullopt};
    // A timeout or a signal leaves status empty; only an exit of the program's own gives a number.
    if (!ran.timed_out && ran.signal == 0) run.status = ran.status;
    return run;
}

PtyOptions reader_options(const fs::path& dir) {
    // Only argv and cwd are set here; the size, terminal type and locale are whatever PtyOptions
    // holds by default.
    PtyOptions opts;
    opts.argv = {KELPRS_EXE};
    opts.cwd = dir;
    return opts;
}

std::string trimmed_row(const PtyTerminal& t, int row) {
    std::string text = t.row_text(row);
    // An all-blank row gives npos, and npos + 1 wraps to 0, so the row becomes the empty string.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string cells_text(const PtyTerminal& t, int row, int col, int n) {
    std::string text;
    // A glyph may be several bytes, so the result is n characters but not always n bytes.
    for (int c = col; c < col + n; ++c) text += t.cell(row, c).glyph;
    return text;
}

namespace {

// A colour map compared cell by cell; '?' in the expectation takes any colour.
bool colours_match(std::string_view want, const std::string& got) {
    // A longer map is fine, so an expectation covers only the start of the row: "7?0" matches
    // "7100..." but not "70".
    if (want.size() > got.size()) return false;
    for (std::size_t i = 0; i < want.size(); ++i)
        if (want[i] != '?' && want[i] != got[i]) return false;
    return true;
}

}  // namespace

::testing::AssertionResult row_shows(const PtyTerminal& t, int row, std::string_view glyphs,
                                     std::string_view fg, std::string_view bg) {
    std::string text = t.row_text(row);
    std::string fgs = t.fg_row(row), bgs = t.bg_row(row);
    std::string report;
    // A prefix comparison: a row longer than `glyphs` passes, and an 80-character `glyphs` checks
    // the whole row.
    if (text.compare(0, glyphs.size(), glyphs) != 0)
        report += "\n  glyphs   expected |" + std::string(glyphs) + "|\n           actual   |" +
                  text + "|";
    if (!colours_match(fg, fgs))
        report +=
            "\n  fg       expected |" + std::string(fg) + "|\n           actual   |" + fgs + "|";
    if (!colours_match(bg, bgs))
        report +=
            "\n  bg       expected |" + std::string(bg) + "|\n           actual   |" + bgs + "|";
    // All three comparisons run before deciding, so one failure reports every part that differs.
    if (report.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "row " << row << " differs:" << report << "\n"
                                         << t.screen_dump();
}

::testing::AssertionResult wait_for_prompt(PtyTerminal& t, std::string_view prompt) {
    if (!t.wait_for_text(prompt))
        return ::testing::AssertionFailure() << "no prompt \"" << prompt << "\"\n"
                                             << t.screen_dump();
    // Settling after the prompt appears means the cursor and the rows checked next are final, not
    // caught halfway through a write.
    if (!t.settle()) return ::testing::AssertionFailure() << "the reader keeps writing";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult wait_for_section_menu(PtyTerminal& t) {
    if (!t.wait_for_text("Section Selection") || !t.settle())
        return ::testing::AssertionFailure() << "no section menu\n" << t.screen_dump();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult reach_section_menu(PtyTerminal& t, bool special_font) {
    // Each step hands back the first failing result unchanged, screen dump included.
    if (auto r = wait_for_prompt(t, kFontPrompt); !r) return r;
    if (special_font)
        t.type("y");
    else
        t.press(Key::Enter);
    if (auto r = wait_for_prompt(t, kColoursPrompt); !r) return r;
    // Enter keeps the default colours, so the foreground and background questions are skipped.
    t.press(Key::Enter);
    if (auto r = wait_for_prompt(t, kVgaPrompt); !r) return r;
    t.type("n");
    return wait_for_section_menu(t);
}

::testing::AssertionResult through_the_show(PtyTerminal& t) {
    if (!t.wait_until(shows_picture))
        return ::testing::AssertionFailure() << "no picture\n" << t.screen_dump();
    // A key for each picture, each typed once the show has read the one before (it takes one
    // key a picture and throws none away), until the menu is back. A key more, typed while the
    // show ends, reaches the menu, which takes a space for nothing.
    for (int i = 0; i < 8 && !t.contains("Section Selection"); ++i) {
        t.type(" ");
        // The next space is typed only once this one has been read, so keys never pile up ahead of
        // the show.
        if (auto r = wait_keys_read(t); !r) return r;
    }
    return wait_for_section_menu(t);
}

::testing::AssertionResult open_first_article(PtyTerminal& t) {
    // The first Enter opens the first section, the second its first article.
    t.press(Key::Enter);
    if (!t.wait_for_text("Article Selection") || !t.settle())
        return ::testing::AssertionFailure() << "no article menu\n" << t.screen_dump();
    t.press(Key::Enter);
    if (!t.wait_for_text(kFirstLine) || !t.settle())
        return ::testing::AssertionFailure() << "no article\n" << t.screen_dump();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult wait_keys_read(PtyTerminal& t) {
    // The program's own terminal, opened again through its standard input, shows the queue.
    std::string tty = "/proc/" + std::to_string(t.pid()) + "/fd/0";
    // O_NOCTTY keeps the test process from taking the terminal as its own controlling terminal,
    // and O_NONBLOCK keeps the open from waiting on it.
    int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return ::testing::AssertionFailure() << "cannot open " << tty;
    bool empty = t.wait_until(
        [fd](const PtyTerminal&) {
            int queued = 0;
            // FIONREAD gives the bytes still waiting in the input queue; a failing ioctl counts as
            // not yet empty, so the wait runs out after five seconds.
            return ::ioctl(fd, FIONREAD, &queued) == 0 && queued == 0;
        },
        5s);
    ::close(fd);
    if (!empty) return ::testing::AssertionFailure() << "the keys were not read";
    return ::testing::AssertionSuccess();
}

std::string whole_screen(const PtyTerminal& t) {
    std::string screen;
    for (int row = 1; row <= t.rows(); ++row)
        screen += t.row_text(row) + "|" + t.fg_row(row) + "|" + t.bg_row(row) + "\n";
    return screen;
}

::testing::AssertionResult wait_keys_dropped(PtyTerminal& t) {
    if (auto r = wait_keys_read(t); !r) return r;
    // Reading a key shows nothing when it is dropped, so only time can cover the rest; the header
    // explains the half second.
    std::this_thread::sleep_for(500ms);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult no_effect(PtyTerminal& t, const std::string& before) {
    if (auto r = wait_keys_read(t); !r) return r;
    // The help screen can show only after the reader has taken every key typed before "h".
    t.type("h");
    if (!t.wait_for_text("Ostrel Help"))
        return ::testing::AssertionFailure() << "the help screen did not follow the keys\n"
                                             << t.screen_dump();
    t.type("x");
    // Closing the help screen redraws the level below; the keys had no effect only if that redraw
    // is exactly the screen taken before them.
    if (!t.wait_until([&before](const PtyTerminal& s) { return whole_screen(s) == before; }))
        return ::testing::AssertionFailure() << "the keys changed the screen:\n" << t.screen_dump();
    return ::testing::AssertionSuccess();
}

std::int64_t bytes_of_no_effect(PtyTerminal& t, std::string_view keys) {
    const std::string before = whole_screen(t);
    const auto marker_after = [&](std::string_view first) -> std::int64_t {
        // bytes_since_mark counts what the reader writes after this mark, so each call measures
        // the keys plus the help marker.
        t.mark();
        t.write(first);
        // EXPECT rather than ASSERT, since the lambda returns a count.
        EXPECT_TRUE(no_effect(t, before));
        return static_cast<std::int64_t>(t.bytes_since_mark());
    };
    // This first count is discarded: only the later two start from the same screen.
    marker_after("");  // so that both measurements start from the screen the marker leaves
    const std::int64_t alone = marker_after("");
    // If the marker alone costs 1200 bytes and the keys plus the marker 1200 too, the result is 0.
    return marker_after(keys) - alone;
}

::testing::AssertionResult terminal_restored(const PtyTerminal& t) {
    if (t.alt_screen())
        return ::testing::AssertionFailure() << "still on the alternate screen\n"
                                             << t.screen_dump();
    if (!t.cursor_visible()) return ::testing::AssertionFailure() << "the cursor is hidden";
    // stty_g output of both sides lets the failure show which mode changed.
    if (t.modes() != t.initial_modes())
        return ::testing::AssertionFailure()
               << "terminal modes differ:\n  before " << t.initial_modes().stty_g() << "\n  after  "
               << t.modes().stty_g();
    return ::testing::AssertionSuccess();
}

}  // namespace kelprs::e2e
