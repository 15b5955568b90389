/*
 * Builds the questions the picture show sends a terminal and reads its answers: sixel colour
 * registers, largest sixel size, text area and cell size in pixels, and device attributes. Each
 * question ends with the device attributes request, and a reply of the form ESC [ ? ... c is taken
 * as the end of the answers, by both replies_complete and ReplyReader::feed. read_replies then
 * walks every ESC [ sequence; parse_csi splits it into marker, numbers and final byte, and
 * take_csi copies the kinds it knows into a TerminalReport, ignoring the rest.
 */
#include "companions/gal/probe.hpp"

#include <charconv>
#include <vector>

#include "base/terminal_limits.hpp"

namespace kelprs {
namespace {

constexpr char kEsc = '\x1b';
// Sent last in both questions, so its reply marks the end of the answers.
constexpr std::string_view kDeviceAttributes = "\x1b[c";

// One control sequence introduced by ESC [: its private marker, numbers and final byte.
struct Csi {
    char marker = 0;
    std::vector<int> numbers;
    char final = 0;
    // read_replies jumps this many bytes past a parsed sequence.
    std::size_t length = 0;  // bytes from ESC to the final byte, both included
};

// cut_short means the bytes ran out before a final byte, so more input may complete the sequence.
enum class Parsed { csi, cut_short, other };

// Parses the control sequence at `at` (which starts with ESC [).
Parsed parse_csi(std::string_view s, std::size_t at, Csi& csi) {
    // Skips ESC [ and takes at most one private marker.
    std::size_t i = at + 2;
    if (i < s.size() && (s[i] == '?' || s[i] == '>' || s[i] == '=')) csi.marker = s[i++];
    int number = 0;
    bool digits = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            // Past 100000 a number stops growing, so long digit runs cannot overflow: "1234567"
            // stays at 123456.
            number = number > 100000 ? number : number * 10 + (c - '0');
            digits = true;
        } else if (c == ';') {
            // An empty parameter counts as 0: "ESC [ ;5t" gives 0, 5.
            csi.numbers.push_back(digits ? number : 0);
            number = 0;
            digits = false;
        } else if (c >= 0x40 && c <= 0x7e) {
            // A sequence with no parameters gives no numbers, while a trailing ';' adds a 0.
            if (digits || !csi.numbers.empty()) csi.numbers.push_back(digits ? number : 0);
            csi.final = c;
            csi.length = i - at + 1;
            return Parsed::csi;
        } else {
            // Intermediate bytes or any other byte make it not a sequence this parser reads.
            return Parsed::other;
        }
    }
    return Parsed::cut_short;
}

bool is_device_attributes(const Csi& csi) {
    return csi.marker == '?' && csi.final == 'c';
}

void take_csi(const Csi& csi, TerminalReport& report) {
    const std::vector<int>& n = csi.numbers;
    if (is_device_attributes(csi)) {
        report.answered = true;
        // The first number is skipped and a 4 among the rest means sixels: "ESC [ ?62;4;22c" sets
        // sixel.
        for (std::size_t i = 1; i < n.size(); ++i) report.sixel = report.sixel || n[i] == 4;
    } else if (csi.marker == '?' && csi.final == 'S' && n.size() >= 3 && n[1] == 0) {
        if (n[0] == 1) report.colour_registers = n[2];
        if (n[0] == 2 && n.size() >= 4) report.max_sixel = {n[2], n[3]};
    } else if (csi.marker == 0 && csi.final == 't' && n.size() == 3) {
        // The reply carries height then width, stored width first; cell sizes go through
        // `believed` with their limits.
        if (n[0] == 4) report.text_area = {n[2], n[1]};
        if (n[0] == 6)
            report.cell = {believed(n[2], kMostCellWidth), believed(n[1], kMostCellHeight)};
    }
}

}  // namespace

std::string graphics_question(bool ask_pixels) {
    // Reads item 1 (registers) and item 2 (largest sixel); the pixel sizes of the text area and
    // the cell are asked only on request.
    std::string q = "\x1b[?1;1S\x1b[?2;1S";
    if (ask_pixels) q += "\x1b[14t\x1b[16t";
    q += kDeviceAttributes;
    return q;
}

std::string more_registers_question(int registers) {
    // Sets the register count, then reads it back: 257 gives "ESC [?1;3;257S ESC [?1;1S ESC [c".
    return "\x1b[?1;3;" + std::to_string(registers) + "S\x1b[?1;1S" +
           std::string(kDeviceAttributes);
}

// Searches everything again on each call, unlike ReplyReader.
bool replies_complete(std::string_view replies) {
    for (std::size_t at = replies.find(kEsc); at != std::string_view::npos;
         at = replies.find(kEsc, at + 1)) {
        Csi csi;
        if (at + 1 < replies.size() && replies[at + 1] == '[' &&
            parse_csi(replies, at, csi) == Parsed::csi && is_device_attributes(csi)) {
            return true;
        }
    }
    return false;
}

bool ReplyReader::feed(std::string_view bytes) {
    if (done_) return true;
    // When the new bytes fill or overflow the room left, the reader is done without waiting for
    // the attributes reply.
    const std::size_t room = kMostBytes - replies_.size();
    replies_.append(bytes.substr(0, room));
    if (bytes.size() >= room) return done_ = true;
    // Only from the first answer not yet whole: each byte is looked at a bounded number of times.
    for (std::size_t at = replies_.find(kEsc, looked_); at != std::string::npos;
         at = replies_.find(kEsc, at + 1)) {
        // An ESC at the very end may start a sequence, so the next feed resumes from it.
        if (at + 1 == replies_.size()) {
            looked_ = at;
            return false;
        }
        if (replies_[at + 1] != '[') continue;
        Csi csi;
        const Parsed parsed = parse_csi(replies_, at, csi);
        if (parsed == Parsed::cut_short) {
            // A sequence cut short is parsed again from its ESC once more bytes arrive.
            looked_ = at;
            return false;
        }
        if (parsed == Parsed::csi && is_device_attributes(csi)) return done_ = true;
    }
    // Everything so far is settled; the next feed starts at the new bytes.
    looked_ = replies_.size();
    return false;
}

void read_replies(std::string_view replies, TerminalReport& report) {
    std::size_t at = replies.find(kEsc);
    while (at != std::string_view::npos) {
        std::string_view rest = replies.substr(at);
        // A lone ESC or a sequence that does not parse moves on one byte; a parsed one is skipped
        // whole, so its bytes are not scanned again.
        std::size_t next = at + 1;
        if (rest.size() > 1 && rest[1] == '[') {
            Csi csi;
            if (parse_csi(replies, at, csi) == Parsed::csi) {
                take_csi(csi, report);
                next = at + csi.length;
            }
        }
        at = replies.find(kEsc, next);
    }
}

}  // namespace kelprs
