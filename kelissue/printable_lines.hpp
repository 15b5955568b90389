// kelissue's standard output and error: every line passes through printable() on its way to the
// terminal, since nearly everything kelissue says names a file, a key or a text of a source or an
// issue that someone else may have made.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace kelissue {

// A stream buffer that writes each complete line to `to` as printable() shows it, then the line
// feed; what is left of a line without its line feed goes out when the stream is flushed or the
// buffer is destroyed. With `flush_lines`, `to` is flushed after every line (for standard
// error, whose lines must not wait behind a child program's output).
class PrintableLines : public std::streambuf {
  public:
    PrintableLines(std::ostream& to, bool flush_lines) : to_(to), flush_lines_(flush_lines) {}
    ~PrintableLines() override;
    PrintableLines(const PrintableLines&) = delete;
    PrintableLines& operator=(const PrintableLines&) = delete;

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

  private:
    void put_line(bool with_line_feed);
    std::ostream& to_;
    bool flush_lines_;
    std::string line_;
};

}  // namespace kelissue
