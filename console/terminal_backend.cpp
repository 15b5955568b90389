#include "console/terminal.hpp"
namespace kelprs {
std::unique_ptr<Backend> open_terminal_backend(std::string& why) { why = "not yet"; return nullptr; }
}
