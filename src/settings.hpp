// The reader's configuration file, $XDG_CONFIG_HOME/kelprs/config.toml (default
// ~/.config/kelprs/config.toml): default answers to the start-up questions.
//
//     font = "no"          # or "yes" (true and false too)
//     colours = "14,1"     # or "default": a text colour 0-15, a background colour 0-7
//     show = "yes"         # or "no"
//
// A missing file is no file. A bad value (or a key the reader does not know, or a file it cannot
// read) is one warning on standard error naming the file and the line, and its question is then
// asked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/command_line.hpp"

namespace kelprs {

inline constexpr std::size_t kMaxConfigurationFile = 64 * 1024;

// A file of the reader's own under a base folder of the XDG rules: "$VARIABLE/kelprs/NAME" where
// the variable holds an absolute path, else "$HOME/FALLBACK/kelprs/NAME"; "" when neither says
// where.
std::string xdg_file(const char* variable, const char* fallback, const char* name);

// The file's path ("" when neither XDG_CONFIG_HOME nor HOME says where).
std::string configuration_path();

// Fills the answers that `into` does not have yet from the file, writing its warnings to
// standard error.
void read_configuration(StartAnswers& into);

// The same on the text of a file named `path`; the warnings are returned, one line each without
// the program's name.
std::vector<std::string> read_configuration_text(std::string_view text, const std::string& path,
                                                 StartAnswers& into);

}  // namespace kelprs
