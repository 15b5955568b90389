// The terminal's keys: the bytes a terminal sends, turned into the PC's key codes. Curses reads
// the bytes and knows the key sequences and mouse reports of the terminal type; the characters
// in between are decoded here (in the locale's encoding, or as code page 437 bytes), so that a
// byte that is no character costs that byte alone and never the keys around it. Only the
// console's own files (and its tests) include this header.
#pragma once

#include <array>
#include <cstddef>

#include "console/backend.hpp"

namespace kelprs {

// How long a lone Esc is waited on before it counts as the Esc key: the bytes of a key sequence
// come together.
inline constexpr int kEscDelayMs = 25;

// What TerminalKeys::take() gives besides the key codes of backend.hpp.
inline constexpr int kNoKey = -1;               // nothing has arrived
inline constexpr int kTerminalClick = 0x40000;  // a left-button press, at last_click()

// A place on the terminal, 0-based, as the terminal reported it.
struct TerminalPoint {
    int x = 0, y = 0;
};

class TerminalKeys {
  public:
    // Reads through curses' current screen, whose input descriptor is `in_fd`, setting up its
    // input: keys one at a time without echo, key sequences decoded, 8-bit bytes kept. With
    // `cp437_bytes` the terminal sends code page 437 bytes instead of the locale's characters.
    void open(int in_fd, bool cp437_bytes);
    // Asks the terminal for mouse reports (clicks and the wheel) and takes them as keys, or
    // leaves the mouse to the terminal and takes none.
    void ask_for_mouse(bool on);
    // The next key that has arrived, waiting only as long as the rest of a key sequence takes to
    // come: a byte 1-255, kExtendedKey | a scan code, kTerminalClick, or kNoKey. Bytes that are
    // no character, and sequences and mouse reports that are no key, are passed over.
    int take();
    // Called when the terminal was reported readable and take() then found nothing: whether
    // the input has ended (the terminal is gone), as opposed to bytes that were passed over.
    bool input_ended() const;
    TerminalPoint last_click() const { return click_; }
    // Forgets a character begun and not finished.
    void forget_partial() { partial_size_ = 0; }

  private:
    int next_input();  // what curses has, without waiting: a byte, a KEY_ code, or -1
    int from_curses_key(int code);
    int from_byte(int byte);
    int from_partial();
    int after_escape();
    void skip_control_sequence(int c);
    void skip_control_string();
    static void forget_curses_mouse_keys();
    int sgr_mouse_report();
    int x10_mouse_report();
    int mouse_key(int button, int x, int y, bool press);
    int console_mouse_key();

    int in_fd_ = -1;
    bool cp437_bytes_ = false;
    bool mouse_on_ = false;
    std::array<char, 16> partial_{};  // the bytes of a character not yet complete
    std::size_t partial_size_ = 0;
    TerminalPoint click_;
};

}  // namespace kelprs
