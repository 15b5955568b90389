// Finding the terminal's type in terminfo, and the stand-ins for types it does not know.
#include "console/terminal_type.hpp"

#include <unistd.h>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/safe_text.hpp"

#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>
// terminfo names its capabilities as macros; this one clashes with the model.
#undef cursor_visible

namespace kelprs {
namespace {

// The entries that stand in for a terminal type this machine's terminfo does not know: today's
// terminal emulators all understand xterm's sequences, and tmux understands screen's.
std::vector<std::string> stand_ins(std::string_view term) {
    if (term.starts_with("tmux") || term.starts_with("screen"))
        return {"screen-256color", "screen"};
    for (std::string_view family :
         {"xterm", "kitty", "foot", "alacritty", "wezterm", "ghostty", "rio", "contour"})
        if (term.find(family) != std::string_view::npos) return {"xterm-256color"};
    return {};
}

std::string* g_capability_out = nullptr;  // where tputs appends, for the one call at work
int append_capability_byte(int c) {
    g_capability_out->push_back(static_cast<char>(c));
    return c;
}

bool entry_usable(const char* name, int& err) {
    err = 0;
    if (setupterm(name, STDOUT_FILENO, &err) != OK) return false;
    return true;
}

}  // namespace

bool terminal_known(std::string& why, std::string& entry, std::string& note) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        why = "kelprs: standard input and output must be a terminal";
        return false;
    }
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        why =
            "kelprs: TERM is not set; set it to your terminal's type (for example xterm-256color)";
        return false;
    }
    int err = 0;
    entry = term;
    // The type comes from the user's side (over SSH, from a stranger's client): it is named in
    // messages through the safe display, never as its own bytes.
    const std::string named = printable(term);
    if (!entry_usable(term, err)) {
        const int first_err = err;
        bool found = false;
        for (const std::string& stand_in : stand_ins(term)) {
            if (entry_usable(stand_in.c_str(), err)) {
                entry = stand_in;
                note = "kelprs: the terminal type '" + named + "' is not known to terminfo; '" +
                       stand_in + "' stood in for it";
                found = true;
                break;
            }
        }
        if (!found) {
            why = first_err == 0
                      ? "kelprs: the terminal type '" + named + "' is not known to terminfo"
                      : "kelprs: no terminfo database found for '" + named + "'";
            return false;
        }
    }
    const bool addressable = capability("cup") != nullptr;
    del_curterm(cur_term);
    if (!addressable) {
        why = "kelprs: the terminal type '" + named +
              "' cannot place the cursor; a full-screen terminal is needed";
        return false;
    }
    return true;
}

const char* capability(const char* name) {
    const char* s = tigetstr(name);
    return s == reinterpret_cast<const char*>(-1) ? nullptr : s;
}

void append_capability(std::string& out, const char* sequence) {
    if (sequence == nullptr) return;
    g_capability_out = &out;
    tputs(sequence, 1, append_capability_byte);
    g_capability_out = nullptr;
}

}  // namespace kelprs
