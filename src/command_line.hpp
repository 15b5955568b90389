// The reader's command line: kelprs [OPTIONS] [ISSUE_DIR]. It is read before the terminal is
// touched, so --help, --version and a bad command line work without one and draw nothing.
#pragma once

#include <cstdint>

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

// Exit status of a bad command line (its one-line message is on standard error).
inline constexpr int kUsageStatus = 2;
// Returned by read_command_line when the reader is to run.
inline constexpr int kRunReader = -1;
// The largest --idle-minutes taken (about two years).
inline constexpr double kMaxIdleMinutes = 1e6;

// Reads the command line, sets the reader settings and, when ISSUE_DIR is given, makes it the
// current folder, so that the issue files and the companion programs are found there exactly
// as if the reader had been started in it. Returns kRunReader, or the status to end with: 0
// after --help or --version (printed on standard output), kUsageStatus after a bad command line.
int read_command_line(int argc, char** argv);

}  // namespace kelprs
