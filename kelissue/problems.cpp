#include "kelissue/problems.hpp"

namespace kelissue {

std::string plural(std::uint64_t n, std::string_view word) {
    return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

void Problems::add(bool error, std::string_view where, std::string_view what) {
    std::string text(where);
    if (!text.empty()) text += ": ";
    if (!error) text += "warning: ";
    text += what;
    lines_.push_back({error, std::move(text)});
    errors_ += error;
}

void Problems::error(std::string_view where, std::string_view what) {
    add(true, where, what);
}

void Problems::warning(std::string_view where, std::string_view what) {
    add(false, where, what);
}

void Problems::print(std::ostream& out, std::string_view prefix, std::size_t limit) const {
    std::size_t shown = 0;
    for (const Line& line : lines_) {
        if (line.error && ++shown > limit) continue;
        out << prefix << line.text << '\n';
    }
    if (shown > limit) out << prefix << "... and " << plural(shown - limit, "more problem") << '\n';
}

}  // namespace kelissue
