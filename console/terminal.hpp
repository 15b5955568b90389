// The terminal back end.
#pragma once

#include <memory>
#include <string>

#include "console/backend.hpp"

namespace kelprs {
// Opens the terminal on standard input and output. On failure returns null and sets `why` to
// one line saying what is missing (no terminal, TERM unset, unknown or too dumb).
std::unique_ptr<Backend> open_terminal_backend(std::string& why);
}  // namespace kelprs
