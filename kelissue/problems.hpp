// How kelissue reports: counted nouns, and the problems found in an issue or in its source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kelissue {

// "1 line", "2 lines".
std::string plural(std::uint64_t n, std::string_view word);

// A short text formatted as printf does, held on the stack: check reports hundreds of problems
// for a damaged issue, and building each from string pieces cost most of its time.
class Said {
  public:
    [[gnu::format(printf, 2, 3)]] explicit Said(const char* format, ...);
    operator std::string_view() const { return {text_.data(), size_}; }

  private:
    std::array<char, 256> text_;
    std::size_t size_ = 0;
};

// The problems found, in the order found, one line each: "where: what" for an error, "where:
// warning: what" for a warning (an empty `where` leaves out its part).
class Problems {
  public:
    Problems() = default;
    // Keeps the first `kept` lines; those after them are only counted, so that a file made to
    // hold a million problems costs no more memory than one with `kept`.
    explicit Problems(std::size_t kept) : kept_(kept) {}
    void error(std::string_view where, std::string_view what);
    void warning(std::string_view where, std::string_view what);
    // The same with the place in two parts, "file: place" (or "file" when place is empty),
    // joined in the line itself.
    void error(std::string_view file, std::string_view place, std::string_view what);
    void warning(std::string_view file, std::string_view place, std::string_view what);
    // Every problem found, kept or only counted.
    std::size_t errors() const { return errors_; }
    std::size_t warnings() const { return warnings_; }
    // Adds the lines of `other` and its counts; what it only counted is said in one more line,
    // at the place of the first problem it did not keep.
    void append(Problems&& other);
    // Writes the lines, each after `prefix`. Errors after the first `limit` are only counted, in
    // a last line "... and N more problems".
    void print(std::ostream& out, std::string_view prefix = {},
               std::size_t limit = std::numeric_limits<std::size_t>::max()) const;
    // Puts the lines in the order of where they were found, "file:line:column" (a missing line
    // or column first), keeping the order found among lines of the same place.
    void sort();

  private:
    // The whole line; its first `where_size` characters are the place.
    struct Line {
        bool error;
        std::size_t where_size;
        std::string text;
        std::string_view where() const { return std::string_view(text).substr(0, where_size); }
    };
    void add(bool error, std::string_view file, std::string_view place, std::string_view what);
    std::vector<Line> lines_;
    std::size_t kept_ = std::numeric_limits<std::size_t>::max();
    std::size_t errors_ = 0;
    std::size_t warnings_ = 0;
    // The problems counted but not kept, and where the first of them was found.
    std::size_t dropped_errors_ = 0;
    std::size_t dropped_warnings_ = 0;
    std::string first_dropped_;
};

}  // namespace kelissue
