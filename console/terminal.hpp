// The terminal back end.
#pragma once

#include <memory>
#include <string>

#include "console/backend.hpp"

namespace kelprs {
// How glyphs go to the terminal: in the locale's encoding (UTF-8, or ASCII stand-ins), or as
// code page 437 bytes for terminals that show that code page (BBS terminals).
enum class Charset { locale, cp437 };

// Opens the terminal on standard input and output. On failure returns null and sets `why` to
// one line saying what is missing (no terminal, TERM unset, unknown or too dumb).
std::unique_ptr<Backend> open_terminal_backend(std::string& why, Charset charset = Charset::locale);
}  // namespace kelprs
