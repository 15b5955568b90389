// What the terminal says about its graphics when asked: the questions the show sends and the
// reading of the answers. Terminals answer the device attributes question last and always, so
// its answer ends the wait. Only control sequences that terminals without graphics pass over
// are sent (some show the kitty protocol's question as text, so kitty is known by its
// environment alone).
#pragma once

#include <string>
#include <string_view>

#include "companions/gal/frame.hpp"

namespace kelprs {

struct TerminalReport {
    bool answered = false;     // the device attributes came back
    bool sixel = false;        // they include sixel graphics
    int colour_registers = 0;  // sixel colour registers; 0: not said
    PixelSize max_sixel;       // the largest sixel image; 0x0: not said
    PixelSize text_area;       // the text area in pixels; 0x0: not said
    PixelSize cell;            // one cell in pixels; 0x0: not said
};

// The questions: sixel colour registers and largest image, the pixel sizes when `ask_pixels`,
// and the device attributes.
std::string graphics_question(bool ask_pixels);
// Asks for `registers` sixel colour registers and for the number granted.
std::string more_registers_question(int registers);
// Gives the terminal its own number of colour registers back.
inline constexpr std::string_view kResetRegisters = "\x1b[?1;2S";

// Whether `replies` holds the answer to the device attributes, the last one expected.
bool replies_complete(std::string_view replies);
// Reads every answer in `replies`, added to `report`. Anything else (a key typed meanwhile,
// answers to questions not asked) is passed over. The sizes are believed only as far as
// terminals go (base/terminal_limits.hpp): a larger cell is taken as the largest there is.
void read_replies(std::string_view replies, TerminalReport& report);

// The answers as they come in, a read at a time, up to the device attributes. A terminal that
// sends more than any answer holds (a stranger's client, a paste) is not waited for further.
class ReplyReader {
  public:
    static constexpr std::size_t kMostBytes = 4096;
    // Takes the bytes of one read; true once no more are wanted.
    bool feed(std::string_view bytes);
    const std::string& replies() const { return replies_; }

  private:
    std::string replies_;
    std::size_t looked_ = 0;  // the answers before this offset hold no device attributes
    bool done_ = false;
};

}  // namespace kelprs
