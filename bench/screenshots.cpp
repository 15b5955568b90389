// Saves the screens a user sees as 80x25 binary art files, straight from the real reader in a
// pseudo-terminal: screenshots DIR ISSUE_DIR (ansilove then renders them).
#include <cstdio>
#include <filesystem>
#include <string>

#include "harness/pty_terminal.hpp"

namespace fs = std::filesystem;
using kelprs::test::Key;
using kelprs::test::PtyOptions;
using kelprs::test::PtyTerminal;
using namespace std::chrono_literals;

namespace {

// Waits for 200 ms of quiet so the saved screen is complete, then writes NAME.bin into the output
// folder and prints that path, one per line.
void shot(PtyTerminal& t, const fs::path& dir, const char* name) {
    t.settle(200ms);
    t.save_art(dir / (std::string(name) + ".bin"));
    std::printf("%s\n", (dir / (std::string(name) + ".bin")).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // Wrong argument count exits with status 2, apart from the status 1 used for a failed reader.
    if (argc != 3) {
        std::fprintf(stderr, "usage: screenshots OUT_DIR ISSUE_DIR\n");
        return 2;
    }
    fs::path out = fs::absolute(argv[1]);
    fs::create_directories(out);
    PtyOptions o;
    o.argv = {KELPRS_EXE};
    // The reader runs with ISSUE_DIR as its working directory, so a relative ISSUE_DIR is taken
    // from the caller's directory.
    o.cwd = argv[2];
    PtyTerminal t(o);
    t.wait_for_text("Use Special Font");
    t.press(Key::Enter);
    t.wait_for_text("Reading [Y]");
    // Declining "Reading" makes the reader ask for foreground and background colour numbers,
    // answered with 14 and 1.
    t.type("n");
    t.wait_for_text("Foreground Color");
    t.type("14\r");
    t.wait_for_text("Background Color");
    t.type("1\r");
    t.wait_for_text("VGA [Y]");
    shot(t, out, "dialogue");
    t.type("n");
    t.wait_for_text("Section Selection");
    t.press(Key::Down);
    shot(t, out, "sections");
    t.press(Key::Enter);
    t.wait_for_text("Article Selection");
    shot(t, out, "articles");
    t.press(Key::Enter);
    t.wait_for_text(" by ");
    shot(t, out, "viewer");
    t.press(Key::F1);
    t.wait_for_text("Credits");
    shot(t, out, "credits");
    t.press(Key::Esc);
    // The short settle lets each closed screen finish redrawing before the next key arrives.
    t.settle(100ms);
    t.press(Key::F2);
    t.wait_for_text("Global Commands");
    shot(t, out, "help");
    t.press(Key::Esc);
    t.settle(100ms);
    t.type("?");
    t.wait_for_text("Added Keys");
    shot(t, out, "keys");
    t.press(Key::Esc);
    t.settle(100ms);
    // A search in the article, and through the whole issue from the section menu.
    t.type("/pixel\r");
    t.settle(100ms);
    shot(t, out, "viewer-search");
    t.press(Key::Esc);
    t.wait_for_text("Article Selection");
    t.press(Key::Esc);
    t.wait_for_text("Section Selection");
    t.type("/pixel\r");
    t.wait_for_text("Search: pixel");
    shot(t, out, "search");
    // Two Esc presses leave the search results and then the section menu, which should end the
    // reader.
    for (int i = 0; i < 2; ++i) {
        t.press(Key::Esc);
        t.settle(100ms);
    }
    auto status = t.wait_exit(5s);
    // Success needs the reader to exit within five seconds with shell status 0; a timeout or other
    // status gives 1.
    return status && status->shell_status() == 0 ? 0 : 1;
}
