#include "kelissue/problems.hpp"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <tuple>

namespace kelissue {

std::string plural(std::uint64_t n, std::string_view word) {
    return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

Said::Said(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text_.data(), text_.size(), format, args);
    va_end(args);
    size_ = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), text_.size() - 1);
}

void Problems::add(bool error, std::string_view file, std::string_view place,
                   std::string_view what) {
    std::string text;
    text.reserve(file.size() + place.size() + what.size() + 13);
    text += file;
    if (!place.empty()) {
        if (!text.empty()) text += ": ";
        text += place;
    }
    const std::size_t where_size = text.size();
    if (!text.empty()) text += ": ";
    if (!error) text += "warning: ";
    text += what;
    lines_.push_back({error, where_size, std::move(text)});
    errors_ += error;
}

void Problems::error(std::string_view where, std::string_view what) {
    add(true, where, {}, what);
}

void Problems::warning(std::string_view where, std::string_view what) {
    add(false, where, {}, what);
}

void Problems::error(std::string_view file, std::string_view place, std::string_view what) {
    add(true, file, place, what);
}

void Problems::warning(std::string_view file, std::string_view place, std::string_view what) {
    add(false, file, place, what);
}

void Problems::print(std::ostream& out, std::string_view prefix, std::size_t limit) const {
    std::size_t shown = 0;
    for (const Line& line : lines_) {
        if (line.error && ++shown > limit) continue;
        out << prefix << line.text << '\n';
    }
    if (shown > limit) out << prefix << "... and " << plural(shown - limit, "more problem") << '\n';
}

namespace {

// The file, line and column of a place "file:line:column: more", numbers 0 where missing.
std::tuple<std::string_view, std::uint64_t, std::uint64_t> place(std::string_view where) {
    where = where.substr(0, where.find(": "));
    std::array<std::uint64_t, 2> numbers{};
    int found = 0;
    // Up to two numbers at the end, each after a colon: the column comes last.
    for (; found < 2; ++found) {
        const std::size_t colon = where.rfind(':');
        if (colon == std::string_view::npos || colon + 1 == where.size()) break;
        const std::string_view digits = where.substr(colon + 1);
        if (digits.find_first_not_of("0123456789") != std::string_view::npos) break;
        if (digits.size() > 18) break;
        numbers[static_cast<std::size_t>(found)] = std::stoull(std::string(digits));
        where = where.substr(0, colon);
    }
    // With two numbers, the first one found is the column.
    if (found == 2) return {where, numbers[1], numbers[0]};
    return {where, numbers[0], 0};
}

}  // namespace

void Problems::sort() {
    std::stable_sort(lines_.begin(), lines_.end(), [](const Line& a, const Line& b) {
        return place(a.where()) < place(b.where());
    });
}

}  // namespace kelissue
