// The one way text from outside (a command line, a file name, an issue, a source, a terminal)
// reaches a terminal in a message: nothing in it can act as a control or escape sequence.
#pragma once

#include <string>
#include <string_view>

namespace kelprs {

// The text with every character that the locale cannot print (control characters, escape
// sequences, broken multibyte text) and every backslash written as \xHH, so that the result
// cannot move the cursor, retitle a window or reach a clipboard, and says which bytes stood
// there. Printable characters of the locale stay as they are.
std::string printable(std::string_view text);

}  // namespace kelprs
