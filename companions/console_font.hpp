// The Linux console's font: finding a virtual terminal, reading and loading its font with the
// kernel's font interface, and the state file that keeps the font in use while ours is loaded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "media/psf.hpp"

namespace kelprs {

// Glyph rows as the kernel's font interface passes them: 32 rows per glyph whatever the height.
inline constexpr unsigned kConsoleGlyphRows = 32;

struct UnicodePair {
    std::uint16_t unicode;
    std::uint16_t glyph;
};

struct ConsoleFont {
    unsigned width = 0;
    unsigned height = 0;
    unsigned glyph_count = 0;
    std::vector<std::uint8_t> data;  // glyph_count * 32 rows * bytes per row
    std::vector<UnicodePair> unimap;
};

// The console's layout of a PSF font (Unicode beyond 16 bits has no place in the console map).
ConsoleFont console_font_from_psf(const PsfFont& psf);
// True when both fonts draw the same glyphs (rows below the glyph height do not count).
bool same_glyphs(const ConsoleFont& a, const ConsoleFont& b);

// The state file's contents: a saved font with its Unicode map.
std::vector<std::uint8_t> encode_font_state(const ConsoleFont& font);
// Refuses a state file that is cut short or not ours.
std::optional<ConsoleFont> decode_font_state(std::span<const std::uint8_t> bytes);

// A standard stream that is a virtual terminal in text mode, or -1 (terminal emulators, tmux,
// pipes, a console showing graphics).
int find_virtual_terminal();
std::optional<ConsoleFont> get_console_font(int fd);
bool put_console_font(int fd, const ConsoleFont& font);
// The kernel's built-in font; the Unicode map is left as it stands.
bool put_default_font(int fd);

// Where the font of this virtual terminal is kept while the special font is loaded: a file
// only its owner can read, in $XDG_RUNTIME_DIR or else in a private folder under /tmp.
std::optional<std::string> font_state_path(int fd);
bool save_font_state(const std::string& path, const ConsoleFont& font);
std::optional<ConsoleFont> load_font_state(const std::string& path);

// The folder a program was started from, as its argv[0] names it ("." when it names none).
std::string program_folder(const char* argv0);

}  // namespace kelprs
