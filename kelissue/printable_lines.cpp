/*
 * Characters collect in line_ until a line feed, then the whole line goes through printable() to
 * the target stream. overflow takes single characters and xsputn takes runs of them, and both end
 * each line in put_line.
 */
#include "kelissue/printable_lines.hpp"

#include <string_view>

#include "base/safe_text.hpp"

namespace kelissue {

PrintableLines::~PrintableLines() {
    // A last line without its line feed goes out as it stands, so no text is lost when the buffer
    // is destroyed.
    if (!line_.empty()) put_line(false);
    to_.flush();
}

void PrintableLines::put_line(bool with_line_feed) {
    to_ << kelprs::printable(line_);
    if (with_line_feed) to_ << '\n';
    line_.clear();
    if (flush_lines_) to_.flush();
}

PrintableLines::int_type PrintableLines::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    if (ch == '\n') {
        put_line(true);
    } else {
        line_ += ch;
    }
    return c;
}

std::streamsize PrintableLines::xsputn(const char* s, std::streamsize n) {
    std::string_view text(s, static_cast<std::size_t>(n));
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
        line_.append(text.substr(0, end));
        put_line(true);
        text.remove_prefix(end + 1);
    }
    line_.append(text);
    return n;
}

int PrintableLines::sync() {
    if (!line_.empty()) put_line(false);
    to_.flush();
    return to_ ? 0 : -1;
}

}  // namespace kelissue
