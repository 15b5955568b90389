// The reader shell: the start-up dialogue, the order of the whole run and its ends.
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "console/console.hpp"
#include "src/command_line.hpp"
#include "src/issue/background.hpp"
#include "src/issue/identity.hpp"
#include "src/issue/opening.hpp"
#include "src/kelprs.hpp"
#include "src/menus/menus.hpp"
#include "src/places.hpp"
#include "src/screen/imagedata.hpp"
#include "src/screen/screen.hpp"
#include "src/shelf/shelf.hpp"
#include "src/viewer/viewer.hpp"

namespace kelprs {

std::uint8_t fonton = 0;
std::uint8_t fcolor = kDefaultTextColour;
std::uint8_t bcolor = kDefaultBackColour;
std::array<char, 20> idxname{};
std::array<char, 20> datname{};
std::int16_t cursel = 0;
std::uint8_t vgaon = 0;

namespace {

constexpr std::size_t kMaxAnswerLength = 40;

// Typed lines not yet taken by a number read, as standard input keeps them between reads.
std::string g_typed;
std::size_t g_typed_pos = 0;

// One line typed at the cursor: echoed, Backspace edits, Enter ends it and goes to column 1
// of the next row.
void read_typed_line() {
    std::string line;
    for (;;) {
        int c = getch();
        if (c == 0) {
            getch();  // extended keys do not edit the line
            continue;
        }
        if (c == 13) break;
        if (c == 8) {
            if (!line.empty()) {
                line.pop_back();
                stdout_write("\b \b");
            }
            continue;
        }
        if (c < 32 || c == 127 || line.size() >= kMaxAnswerLength) continue;
        line += static_cast<char>(c);
        stdout_write(std::string_view(&line.back(), 1));
    }
    stdout_write("\n");
    g_typed = line + '\n';
    g_typed_pos = 0;
}

void drop_rest_of_line() {
    std::size_t end = g_typed.find('\n', g_typed_pos);
    g_typed_pos = end == std::string::npos ? g_typed.size() : end + 1;
}

// A number read as "%d" reads it: white space (Enter included) is skipped, waiting for another
// line when the typed ones are used up; then an optional sign and digits, kept to their low
// 16 bits. Text that is not a number answers nothing and its line is dropped.
bool read_number(std::int16_t& out) {
    for (;;) {
        while (g_typed_pos < g_typed.size() &&
               std::isspace(static_cast<unsigned char>(g_typed[g_typed_pos])))
            ++g_typed_pos;
        if (g_typed_pos < g_typed.size()) break;
        read_typed_line();
    }
    bool negative = false;
    std::size_t p = g_typed_pos;
    if (g_typed[p] == '+' || g_typed[p] == '-') negative = g_typed[p++] == '-';
    if (p >= g_typed.size() || !std::isdigit(static_cast<unsigned char>(g_typed[p]))) {
        drop_rest_of_line();
        return false;
    }
    std::uint16_t value = 0;
    while (p < g_typed.size() && std::isdigit(static_cast<unsigned char>(g_typed[p])))
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(g_typed[p++] - '0'));
    if (negative) value = static_cast<std::uint16_t>(0u - value);
    g_typed_pos = p;
    out = static_cast<std::int16_t>(value);
    return true;
}

// A colour answer: below `limit` compared unsigned, else (negative too) the default.
std::uint8_t colour_answer(std::uint8_t fallback, unsigned limit) {
    std::int16_t answer = 0;
    if (!read_number(answer)) return fallback;
    auto value = static_cast<std::uint16_t>(answer);
    return value < limit ? static_cast<std::uint8_t>(value & 0xFF) : fallback;
}

// Shutdown (the normal end's steps 10 to 12).
void shutdown() {
    _setcursortype(2);
    run_auxiliary(Auxiliary::rst);
    window(1, 1, 80, 25);
    clrscr();
    console_flush();
}

// The place in the article being read, kept for the next run.
void keep_place() {
    if (readplace) save_place(*std::exchange(readplace, std::nullopt));
}

// The end of Esc in the section menu, from wherever the reader was (the place in an article is
// kept), with the terminal given back.
void end_from_anywhere() {
    keep_place();
    shutdown();
    console_close();
}

// Esc or q typed while the terminal is too small to show the screen.
void quit_end() {
    end_from_anywhere();
    std::exit(0);
}

// Every early end (Ctrl-C, SIGTERM, SIGHUP, a lost terminal, an issue file gone) keeps the place
// in the article being read, puts the console font back when the special font was loaded, as
// the normal end does, and removes what an archive was read out into.
void reader_at_end() {
    keep_place();
    if (fonton == 1) run_auxiliary_at_end(Auxiliary::rst);
    unpacked.reset();
}

// Prompts after the first begin on a new line; a prompt that comes first (the questions before
// it were answered on the command line) starts where the first one would.
bool g_prompted = false;
void prompt(std::string_view text) {
    if (!g_prompted && text.starts_with("\n\r")) text.remove_prefix(2);
    stdout_write(text);
    g_prompted = true;
}

void set_name(std::array<char, 20>& name, const char* text) {
    name.fill('\0');
    std::strncpy(name.data(), text, name.size() - 1);
}

}  // namespace

void startup_dialogue() {
    g_typed.clear();
    g_typed_pos = 0;
    g_prompted = false;
    fonton = 0;
    if (answers.font) {
        fonton = *answers.font;
        if (fonton == 1) run_auxiliary(Auxiliary::fst);
    } else {
        prompt("Use Special Font [N] ? ");
        int key = getch();
        if (key == 'Y' || key == 'y') {
            fonton = 1;
            run_auxiliary(Auxiliary::fst);
        }
    }
    if (answers.colours) {
        fcolor = (*answers.colours)[0];
        bcolor = (*answers.colours)[1];
    } else {
        prompt("\n\rUse Default Colors For Reading [Y] ? ");
        int key = getch();
        if (key == 'N' || key == 'n') {
            stdout_write("\n\rForeground Color : ");
            fcolor = colour_answer(kDefaultTextColour, 16);
            stdout_write("Background Color : ");
            bcolor = colour_answer(kDefaultBackColour, 8);
        } else {
            fcolor = kDefaultTextColour;
            bcolor = kDefaultBackColour;
        }
    }
    if (answers.show) {
        vgaon = *answers.show;
    } else {
        prompt("\n\rVGA [Y] ? ");
        int key = getch();
        vgaon = key != 'N' && key != 'n' ? 1 : 0;
    }
    // On a shelf the show belongs to the issue chosen, and runs when it is first opened.
    if (vgaon == 1 && !shelfon) {
        run_auxiliary(Auxiliary::gal01);
        if (fonton == 1) run_auxiliary(Auxiliary::fst);
    }
    set_name(idxname, "KELPRS.TBL");
    set_name(datname, "KELPRS.DAT");
}

void load_background() {
    const Background own = read_background(kBackgroundName);
    picdata = own.ok ? own.cells : IMAGEDATA;
}

void load_identity() {
    issue_identity = read_identity(kIdentityName).identity;
}

void open_issue_here() {
    load_background();
    load_identity();
    key_current_issue();
}

// No key for the idle time: the same end as Esc in the section menu, then the reason on
// standard error once the terminal is the user's again, and a status of its own.
void idle_end() {
    end_from_anywhere();
    std::fprintf(stderr, "kelprs: ended after %g minute%s without a key\n", idle_minutes,
                 idle_minutes == 1 ? "" : "s");
    std::exit(kIdleStatus);
}

int kelprs_run() {
    console_at_end(reader_at_end);
    console_set_quit(quit_end);
    set_name(idxname, "KELPRS.TBL");
    set_name(datname, "KELPRS.DAT");
    if (!shelfon) open_issue_here();
    if (idle_minutes > 0)
        console_set_idle(std::chrono::milliseconds(std::llround(idle_minutes * 60000.0)), idle_end);
    clrscr();
    startup_dialogue();
    console_mouse(mouseon == 1);  // the dialogue's answers are keys only
    _setcursortype(0);
    if (shelfon) {
        kel_shelf();
    } else {
        kel_header();
        kel_articles();
    }
    shutdown();
    return 0;
}

void fatal_end(std::string_view message, int status) {
    _setcursortype(2);
    console_exit(status, message);
}

}  // namespace kelprs
