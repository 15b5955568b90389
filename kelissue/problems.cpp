/*
 * Collects problem lines with their counts, formats short texts on the stack, and prints and sorts
 * the lines. add builds each line, but once kept_ lines are held it only counts the problem and
 * remembers where the first uncounted one was. append moves another collection's lines over and
 * turns what that collection dropped into one summary line. sort orders the lines by the file,
 * line and column parsed back from each line's place prefix.
 */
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
    // vsnprintf returns the length it would have written, so a 300-character result gives n 300
    // and is cut to 255, the buffer less its terminating zero; a formatting failure leaves the
    // text empty.
    size_ = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), text_.size() - 1);
}

void Problems::add(bool error, std::string_view file, std::string_view place,
                   std::string_view what) {
    errors_ += error;
    warnings_ += !error;
    if (lines_.size() >= kept_) {
        // Only the first dropped problem's place is recorded, as "file: place" or as whichever
        // part is present.
        if (dropped_errors_ + dropped_warnings_ == 0) {
            first_dropped_ = file;
            if (!place.empty())
                first_dropped_ += std::string(file.empty() ? "" : ": ") + std::string(place);
        }
        dropped_errors_ += error;
        dropped_warnings_ += !error;
        return;
    }
    std::string text;
    text.reserve(file.size() + place.size() + what.size() + 13);
    text += file;
    if (!place.empty()) {
        if (!text.empty()) text += ": ";
        text += place;
    }
    // where_size covers only the place, before ": " and "warning: ", and that is the part sort
    // parses.
    const std::size_t where_size = text.size();
    if (!text.empty()) text += ": ";
    if (!error) text += "warning: ";
    text += what;
    lines_.push_back({error, where_size, std::move(text)});
}

void Problems::append(Problems&& other) {
    errors_ += other.errors_;
    warnings_ += other.warnings_;
    for (Line& line : other.lines_) lines_.push_back(std::move(line));
    const std::size_t dropped = other.dropped_errors_ + other.dropped_warnings_;
    if (dropped == 0) return;
    // The line itself is no problem of its own: it only counts those that were not kept.
    std::string text = other.first_dropped_;
    // The summary takes the place of the first dropped problem, so sort puts it where the
    // omissions begin.
    const std::size_t where_size = text.size();
    if (!text.empty()) text += ": ";
    if (other.dropped_errors_ == 0) text += "warning: ";
    text += "and ";
    if (other.dropped_errors_ > 0) text += plural(other.dropped_errors_, "more problem");
    if (other.dropped_errors_ > 0 && other.dropped_warnings_ > 0) text += " and ";
    if (other.dropped_warnings_ > 0) text += plural(other.dropped_warnings_, "more warning");
    text += " from here on, not shown";
    lines_.push_back({other.dropped_errors_ > 0, where_size, std::move(text)});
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
        // Only errors count against limit, and warnings are always written. With limit 2 and three
        // errors, the third is skipped, shown reaches 3, and the last line says "... and 1 more
        // problem".
        if (line.error && ++shown > limit) continue;
        out << prefix << line.text << '\n';
    }
    if (shown > limit) out << prefix << "... and " << plural(shown - limit, "more problem") << '\n';
}

namespace {

// The file, line and column of a place "file:line:column: more", numbers 0 where missing.
std::tuple<std::string_view, std::uint64_t, std::uint64_t> place(std::string_view where) {
    where = where.substr(0, where.find(": "));
    // For "a.toml:12:5: x", the text is cut to "a.toml:12:5", then 5 is found first and 12 second,
    // giving a.toml, 12, 5; "a.toml:7" gives a.toml, 7, 0.
    std::array<std::uint64_t, 2> numbers{};
    int found = 0;
    // Up to two numbers at the end, each after a colon: the column comes last.
    for (; found < 2; ++found) {
        const std::size_t colon = where.rfind(':');
        if (colon == std::string_view::npos || colon + 1 == where.size()) break;
        const std::string_view digits = where.substr(colon + 1);
        if (digits.find_first_not_of("0123456789") != std::string_view::npos) break;
        // Eighteen digits at most stay below 10^18, within std::uint64_t, so stoull cannot throw
        // for range.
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
        // Tuples compare the file first, then the line, then the column, and stable_sort keeps the
        // found order among equal places. A place with no numbers has 0 and sorts before the
        // numbered places of the same file.
        return place(a.where()) < place(b.where());
    });
}

}  // namespace kelissue
