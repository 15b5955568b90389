// The console font through the kernel's ioctls, and the state file kept between fst and rst.
#include "companions/console_font.hpp"

#include "base/atomic_file.hpp"
#include "base/little_endian.hpp"
#include "base/posix_fd.hpp"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kelprs {
namespace {

// Every state file starts with these eight bytes; decode_font_state refuses anything that does
// not.
constexpr std::array<std::uint8_t, 8> kStateMagic = {'K', 'E', 'L', 'F', 'O', 'N', 'T', '1'};
// The magic plus five 32-bit little-endian fields (width, height, glyph count, data size, pair
// count): 8 + 20 = 28 bytes.
constexpr std::size_t kStateHeaderSize = kStateMagic.size() + 5 * 4;
// The largest state file load_font_state reads: 1 MiB.
constexpr std::size_t kMaxStateSize = 1 << 20;
// Character devices with this major number get names like "tty3" in font_state_path.
constexpr unsigned kTtyMajor = 4;

// Rounds the width up to whole bytes: width 8 gives 1, width 9 gives 2.
unsigned bytes_per_row(unsigned width) {
    return (width + 7) / 8;
}

// Least significant byte first: 0x01020304 is written as 04 03 02 01.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Every glyph takes 32 rows whatever its height: 256 glyphs 8 wide need 256 * 32 * 1 = 8192 bytes.
std::size_t console_data_size(unsigned width, unsigned glyph_count) {
    return std::size_t{glyph_count} * kConsoleGlyphRows * bytes_per_row(width);
}

// A folder of ours that nobody else can write into or read from.
bool private_folder(const std::string& path) {
    // lstat does not follow a symlink, so a link to a folder is refused; mode bits 077 must all be
    // clear, leaving no group or other access.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

std::optional<std::string> state_folder() {
    // The runtime folder is used only when it is an absolute path and passes the same ownership
    // and mode test.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        if (private_folder(runtime)) return std::string(runtime);
    }
    // A per-user folder; an existing one (EEXIST) is accepted only if private_folder then finds it
    // ours and closed to others.
    std::string tmp = "/tmp/kelprs-" + std::to_string(::getuid());
    if (::mkdir(tmp.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!private_folder(tmp)) return std::nullopt;
    return tmp;
}

// The kernel's Unicode map of a console, grown until it fits.
std::vector<UnicodePair> get_unimap(int fd) {
    // Starts with room for 512 pairs and grows at most three times.
    std::vector<unipair> entries(512);
    for (int tries = 0; tries < 4; ++tries) {
        unimapdesc desc{static_cast<unsigned short>(entries.size()), entries.data()};
        if (::ioctl(fd, GIO_UNIMAP, &desc) == 0) {
            std::vector<UnicodePair> map;
            // The loop is bounded by the buffer as well as by the count the kernel reports.
            for (unsigned i = 0; i < desc.entry_ct && i < entries.size(); ++i) {
                map.push_back({entries[i].unicode, entries[i].fontpos});
            }
            return map;
        }
        // On ENOMEM the kernel reports the count it needs; growth happens only if that count is
        // larger, and any other failure gives an empty map.
        if (errno != ENOMEM || desc.entry_ct <= entries.size()) break;
        entries.resize(desc.entry_ct);
    }
    return {};
}

bool put_unimap(int fd, const std::vector<UnicodePair>& map) {
    // An empty map loads nothing and counts as success, leaving the console's current map as it
    // stands.
    if (map.empty()) return true;
    unimapinit init{};
    // The old map is cleared first, so no entry from it remains beside the new ones.
    if (::ioctl(fd, PIO_UNIMAPCLR, &init) != 0) return false;
    std::vector<unipair> entries;
    for (const UnicodePair& p : map) entries.push_back({p.unicode, p.glyph});
    unimapdesc desc{static_cast<unsigned short>(entries.size()), entries.data()};
    return ::ioctl(fd, PIO_UNIMAP, &desc) == 0;
}

}  // namespace

// Each PSF glyph's rows fill the top of its 32-row slot and the rest stays zero: a 16-row glyph
// fills rows 0 to 15.
ConsoleFont console_font_from_psf(const PsfFont& psf) {
    ConsoleFont font;
    font.width = psf.width;
    font.height = psf.height;
    font.glyph_count = psf.glyph_count;
    unsigned row_bytes = bytes_per_row(psf.width);
    font.data.assign(console_data_size(psf.width, psf.glyph_count), 0);
    for (unsigned g = 0; g < psf.glyph_count; ++g) {
        std::span<const std::uint8_t> rows = psf.glyph(g);
        std::copy(rows.begin(), rows.end(),
                  font.data.begin() + std::size_t{g} * kConsoleGlyphRows * row_bytes);
    }
    // Code points above 0xFFFF are dropped, as UnicodePair holds 16 bits.
    for (const PsfMapping& m : psf.unicode) {
        if (m.unicode <= 0xFFFF)
            font.unimap.push_back({static_cast<std::uint16_t>(m.unicode), m.glyph});
    }
    return font;
}

bool same_glyphs(const ConsoleFont& a, const ConsoleFont& b) {
    if (a.width != b.width || a.height != b.height || a.glyph_count != b.glyph_count) return false;
    // For width 8 and height 16 a slot is 32 bytes, of which only the first 16 are compared.
    std::size_t stride = std::size_t{kConsoleGlyphRows} * bytes_per_row(a.width);
    std::size_t used = std::size_t{a.height} * bytes_per_row(a.width);
    // Both buffers must hold every slot before the comparison walks them.
    if (a.data.size() < stride * a.glyph_count || b.data.size() < stride * b.glyph_count) {
        return false;
    }
    for (unsigned g = 0; g < a.glyph_count; ++g) {
        auto from = a.data.begin() + g * stride;
        if (!std::equal(from, from + used, b.data.begin() + g * stride)) return false;
    }
    return true;
}

// Layout: magic, the five header fields, the raw glyph data, then each pair as two 16-bit
// little-endian values, code point first.
std::vector<std::uint8_t> encode_font_state(const ConsoleFont& font) {
    std::vector<std::uint8_t> out(kStateMagic.begin(), kStateMagic.end());
    put32(out, font.width);
    put32(out, font.height);
    put32(out, font.glyph_count);
    put32(out, static_cast<std::uint32_t>(font.data.size()));
    put32(out, static_cast<std::uint32_t>(font.unimap.size()));
    out.insert(out.end(), font.data.begin(), font.data.end());
    for (const UnicodePair& p : font.unimap) {
        for (std::uint16_t v : {p.unicode, p.glyph}) {
            out.push_back(static_cast<std::uint8_t>(v));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    }
    return out;
}

std::optional<ConsoleFont> decode_font_state(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kStateHeaderSize ||
        !std::equal(kStateMagic.begin(), kStateMagic.end(), bytes.begin())) {
        return std::nullopt;
    }
    ConsoleFont font;
    std::size_t at = kStateMagic.size();
    font.width = le32(bytes, at);
    font.height = le32(bytes, at + 4);
    font.glyph_count = le32(bytes, at + 8);
    std::uint32_t data_size = le32(bytes, at + 12);
    std::uint32_t pairs = le32(bytes, at + 16);
    // These are the same bounds get_console_font applies, and the data size must match the glyph
    // layout exactly.
    if (font.width == 0 || font.width > kPsfMaxWidth || font.height == 0 ||
        font.height > kPsfMaxHeight || font.glyph_count == 0 || font.glyph_count > kPsfMaxGlyphs ||
        data_size != console_data_size(font.width, font.glyph_count) || pairs > 0xFFFF) {
        return std::nullopt;
    }
    // Extra bytes are refused as well as missing ones: 256 glyphs 8 wide with 10 pairs must be
    // exactly 28 + 8192 + 40 = 8260 bytes.
    if (bytes.size() != kStateHeaderSize + data_size + std::size_t{pairs} * 4) return std::nullopt;
    auto data = bytes.begin() + kStateHeaderSize;
    font.data.assign(data, data + data_size);
    for (std::size_t i = 0, p = kStateHeaderSize + data_size; i < pairs; ++i, p += 4) {
        const std::uint16_t unicode = le16(bytes, p);
        const std::uint16_t glyph = le16(bytes, p + 2);
        // A pair pointing past the last glyph makes the whole file refused.
        if (glyph >= font.glyph_count) return std::nullopt;
        font.unimap.push_back({unicode, glyph});
    }
    return font;
}

int find_virtual_terminal() {
    // Takes the first standard stream that is a tty, reports a PC keyboard type and is in text
    // mode.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (!::isatty(fd)) continue;
        char type = 0;
        if (::ioctl(fd, KDGKBTYPE, &type) != 0 || (type != KB_101 && type != KB_84)) continue;
        int mode = 0;
        if (::ioctl(fd, KDGETMODE, &mode) != 0 || mode != KD_TEXT) continue;
        return fd;
    }
    return -1;
}

std::optional<ConsoleFont> get_console_font(int fd) {
    ConsoleFont font;
    // The size is not known before the call, so the buffer holds the largest allowed font and the
    // kernel writes back the real size.
    font.data.assign(console_data_size(kPsfMaxWidth, kPsfMaxGlyphs), 0);
    console_font_op op{};
    op.op = KD_FONT_OP_GET;
    op.width = kPsfMaxWidth;
    op.height = kPsfMaxHeight;
    op.charcount = kPsfMaxGlyphs;
    op.data = font.data.data();
    if (::ioctl(fd, KDFONTOP, &op) != 0) return std::nullopt;
    if (op.width == 0 || op.width > kPsfMaxWidth || op.height == 0 || op.height > kPsfMaxHeight ||
        op.charcount == 0 || op.charcount > kPsfMaxGlyphs) {
        return std::nullopt;
    }
    font.width = op.width;
    font.height = op.height;
    font.glyph_count = op.charcount;
    // Only the part the reported width and glyph count account for is kept.
    font.data.resize(console_data_size(font.width, font.glyph_count));
    // A map that cannot be read leaves it empty without failing the font.
    font.unimap = get_unimap(fd);
    return font;
}

bool put_console_font(int fd, const ConsoleFont& font) {
    if (font.data.size() < console_data_size(font.width, font.glyph_count)) return false;
    // A copy gives the ioctl a writable buffer while `font` stays const.
    std::vector<std::uint8_t> data = font.data;
    console_font_op op{};
    op.op = KD_FONT_OP_SET;
    op.width = font.width;
    op.height = font.height;
    op.charcount = font.glyph_count;
    op.data = data.data();
    if (::ioctl(fd, KDFONTOP, &op) != 0) return false;
    // Glyphs go first, then the map; a failing map returns false with the new glyphs already
    // loaded.
    return put_unimap(fd, font.unimap);
}

bool put_default_font(int fd) {
    console_font_op op{};
    op.op = KD_FONT_OP_SET_DEFAULT;
    return ::ioctl(fd, KDFONTOP, &op) == 0;
}

std::optional<std::string> font_state_path(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
    std::optional<std::string> folder = state_folder();
    if (!folder) return std::nullopt;
    // /dev/tty3 (major 4, minor 3) becomes "tty3", giving ".../kelprs-font-tty3"; a device with
    // major 204 minor 64 becomes "204-64".
    std::string console = major(st.st_rdev) == kTtyMajor ? "tty" + std::to_string(minor(st.st_rdev))
                                                         : std::to_string(major(st.st_rdev)) + "-" +
                                                               std::to_string(minor(st.st_rdev));
    return *folder + "/kelprs-font-" + console;
}

bool save_font_state(const std::string& path, const ConsoleFont& font) {
    // Written through replace_file with mode 0600; any exception it throws is reported as false.
    const auto state = encode_font_state(font);
    try {
        replace_file(path,
                     std::string_view(reinterpret_cast<const char*>(state.data()), state.size()),
                     0600);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<ConsoleFont> load_font_state(const std::string& path) {
    // The file must be regular, owned by the user, not a symlink and at most 1 MiB; otherwise
    // there is no font.
    const FileBytes file = read_whole_file(
        path.c_str(),
        {.max_size = kMaxStateSize, .regular_only = true, .own_only = true, .no_follow = true});
    if (!file) return std::nullopt;
    return decode_font_state(file.bytes);
}

// "/usr/bin/fst" gives "/usr/bin", "/fst" gives "/", and "fst" or a null argv0 gives ".".
std::string program_folder(const char* argv0) {
    std::string path = argv0 ? argv0 : "";
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace kelprs
