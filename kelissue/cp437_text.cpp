// Code page 437 conversions through glibc's iconv.
#include "kelissue/cp437_text.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include <iconv.h>

namespace kelissue {

namespace {

// One iconv conversion descriptor, closed when it goes.
class Converter {
  public:
    // Throws std::runtime_error naming both encodings when iconv cannot open the pair, since
    // iconv_open reports failure by returning (iconv_t)-1.
    Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " +
                                     to);
        }
    }
    ~Converter() { ::iconv_close(cd_); }
    // Copying is deleted so that the descriptor is closed by exactly one destructor.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts `in`; on failure returns the offset in `in` of the sequence that failed.
    std::optional<std::size_t> convert(std::string_view in, std::string& out) {
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // The buffer gets four output bytes per input byte plus 16, so one iconv call can take the
        // whole input; a 10-byte input gets 56 bytes.
        out.assign(in.size() * 4 + 16, '\0');
        // iconv's POSIX signature takes char** for the input; it only moves the pointer forward.
        char* src = const_cast<char*>(in.data());
        std::size_t src_left = in.size();
        char* dst = out.data();
        std::size_t dst_left = out.size();
        const std::size_t r = ::iconv(cd_, &src, &src_left, &dst, &dst_left);
        // Trims the buffer to what iconv actually wrote; on failure this keeps the part converted
        // before the bad sequence.
        out.resize(out.size() - dst_left);
        // After a failure iconv leaves src at the sequence it could not convert, so the difference
        // is that sequence's byte offset.
        if (r == static_cast<std::size_t>(-1)) return static_cast<std::size_t>(src - in.data());
        return std::nullopt;
    }

  private:
    iconv_t cd_;
};

// Decodes one UTF-8 character at s[i]; returns its length, or 0 when the bytes are not UTF-8.
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    std::size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        // For 0xC3 0xA9 the lead byte gives 0x03, and the loop below makes (0x03 << 6) | 0x29 =
        // 0xE9.
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<std::uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (0xC0 0x80 would give 0, below 0x80), values past U+10FFFF and
    // surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

std::string describe(char32_t cp, std::string_view utf8) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
    std::string out = std::string("character ") + code;
    // The character itself is quoted only when printable: C0 controls, DEL and C1 controls show
    // just their code.
    if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0))
        out += " '" + std::string(utf8) + "'";
    return out;
}

}  // namespace

std::size_t utf8_length(std::string_view utf8) {
    std::size_t n = 0;
    // Counts every byte that is not a continuation byte, which for valid UTF-8 is the number of
    // characters.
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

Cp437Text utf8_to_cp437(std::string_view utf8) {
    Cp437Text result;
    // Check the UTF-8 first, so that a bad byte and a character without a code page 437 form are
    // told apart, and so that the failing column can be counted.
    std::size_t column = 1;
    // The column advances once per character, not per byte.
    for (std::size_t i = 0; i < utf8.size(); ++column) {
        char32_t cp;
        const std::size_t len = decode(utf8, i, cp);
        if (len == 0) {
            char msg[48];
            std::snprintf(msg, sizeof msg, "invalid UTF-8 byte 0x%02X",
                          static_cast<unsigned>(static_cast<std::uint8_t>(utf8[i])));
            result.ok = false;
            result.column = column;
            result.problem = msg;
            return result;
        }
        i += len;
    }
    static Converter to_cp437("CP437", "UTF-8");
    if (const auto bad = to_cp437.convert(utf8, result.bytes)) {
        char32_t cp = 0;
        // The input has passed the check above, so decode reads the whole character at the failing
        // offset.
        const std::size_t len = decode(utf8, *bad, cp);
        result.ok = false;
        result.bytes.clear();
        // In "aé€", where € has no code page 437 form, the offset is 3, utf8_length("aé") is 2 and
        // the column is 3.
        result.column = utf8_length(utf8.substr(0, *bad)) + 1;
        result.problem = describe(cp, utf8.substr(*bad, len)) + " has no code page 437 form";
    }
    return result;
}

std::string cp437_to_utf8(std::string_view bytes) {
    static Converter to_utf8("UTF-8", "CP437");
    std::string out;
    if (to_utf8.convert(bytes, out)) throw std::runtime_error("iconv cannot read code page 437");
    return out;
}

}  // namespace kelissue
