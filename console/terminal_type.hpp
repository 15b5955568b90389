// The terminal's type: its terminfo entry, or a well-known entry standing in for a type this
// machine's terminfo does not know, and the colours of the PC as the terminal's ANSI colours.
#pragma once

#include <array>
#include <string>

namespace kelprs {

// PC colour numbers 0-7 to the terminal's ANSI colours, by meaning (PC 1 blue, ANSI 4 blue...).
inline constexpr std::array<short, 8> kAnsiOf = {0, 4, 2, 6, 1, 5, 3, 7};

// Looks up the terminal's type (or its stand-in) in terminfo. On success `entry` names the
// entry to use and `note` says when it is a stand-in; otherwise `why` says what is missing.
bool terminal_known(std::string& why, std::string& entry, std::string& note);

// The string of the current terminal's terminfo capability `name`, or null where it has none.
const char* capability(const char* name);
// Appends a capability's bytes (padding done as tputs does it) to `out`; null appends nothing.
void append_capability(std::string& out, const char* sequence);

}  // namespace kelprs
