// The picture show's hold on the terminal: its own input mode while a show runs, and the
// terminal given back as it was found, also when a signal ends the show.
#pragma once

#include <termios.h>
#include <csignal>
#include <string>
#include <string_view>

#include "companions/gal/render.hpp"

namespace kelprs {

enum class ShowKey { next, end, resized };

class TerminalSession {
  public:
    // Saves the modes of `in_fd` and reads keys one at a time without echo.
    TerminalSession(int in_fd, int out_fd);
    // Starts the show for a terminal that can show `caps`: alternate screen, cursor hidden.
    void begin(const GraphicsCaps& caps);
    // Wipes the show (once begun) and restores the modes and the cursor.
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Waits for a key: Esc or Ctrl-C ends the show, any other key (function and cursor keys
    // included) goes on; a change of terminal size interrupts the wait.
    ShowKey wait_key();
    void write(std::string_view bytes) const;
    // Writes `question` and returns what the terminal answers, up to its device attributes or
    // until `timeout_ms` pass without them.
    std::string ask(std::string_view question, int timeout_ms) const;
    TerminalGeometry geometry() const;

  private:
    int in_fd_;
    int out_fd_;
    termios saved_{};
    sigset_t started_mask_{};  // the signal mask the show was started with
    sigset_t wait_mask_{};     // the same with SIGWINCH let through, for the key wait
    std::string leave_;
};

// The size of the terminal on `fd`, or the environment's COLUMNS and LINES, or 80x24.
TerminalGeometry terminal_geometry(int fd);

}  // namespace kelprs
