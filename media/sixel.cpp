/*
 * Turns an RGBA picture into a sixel escape sequence in its own colours, ignoring alpha.
 * encode_sixel gives each distinct RGB a register in first-seen order, giving up once that would
 * pass the registers allowed, defines each register in percent, then walks the picture in bands of
 * six rows, painting each colour present in a band in turn. count_colours lets a caller check the
 * colour count first.
 */
#include "media/sixel.hpp"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kelprs {
namespace {

constexpr int kBandHeight = 6;

std::uint32_t rgb_at(const Picture& p, std::size_t pixel) {
    const std::uint8_t* q = p.rgba.data() + pixel * 4;
    return std::uint32_t{q[0]} << 16 | std::uint32_t{q[1]} << 8 | q[2];
}

// A sixel colour channel is a percentage.
int percent(std::uint32_t channel) {
    // Rounds to the nearest percent: 255 gives 25627 / 255 = 100, and 128 gives 12927 / 255 = 50.
    return static_cast<int>((channel * 100 + 127) / 255);
}

void append_run(std::string& out, char sixel, int count) {
    // The first call for a colour, made before any run has begun, has a count of 0 and writes
    // nothing.
    if (count <= 0) return;
    // Four or more repeats are shorter as a count: five '~' become "!5~", while three stay "~~~".
    if (count > 3) {
        out += '!';
        out += std::to_string(count);
        out += sixel;
    } else {
        out.append(static_cast<std::size_t>(count), sixel);
    }
}

}  // namespace

int count_colours(const Picture& picture, int limit) {
    std::unordered_set<std::uint32_t> seen;
    std::size_t pixels = std::size_t{picture.width} * picture.height;
    // Stops once `limit` colours are seen, so the result is at most `limit` when it is positive.
    for (std::size_t i = 0; i < pixels && static_cast<int>(seen.size()) < limit; ++i) {
        seen.insert(rgb_at(picture, i));
    }
    return static_cast<int>(seen.size());
}

std::optional<std::string> encode_sixel(const Picture& picture, int registers) {
    const std::size_t width = picture.width, height = picture.height;
    std::vector<int> index(width * height);
    std::vector<std::uint32_t> palette;
    std::unordered_map<std::uint32_t, int> register_of;
    for (std::size_t i = 0; i < index.size(); ++i) {
        std::uint32_t rgb = rgb_at(picture, i);
        auto [it, added] = register_of.try_emplace(rgb, static_cast<int>(palette.size()));
        if (added) {
            if (static_cast<int>(palette.size()) >= registers) return std::nullopt;
            palette.push_back(rgb);
        }
        index[i] = it->second;
    }

    // P2 = 1: pixels left unset keep what is below; every pixel is set here anyway.
    std::string out = "\x1bP0;1;0q\"1;1;" + std::to_string(width) + ";" + std::to_string(height);
    for (std::size_t r = 0; r < palette.size(); ++r) {
        out += "#" + std::to_string(r) + ";2;" + std::to_string(percent(palette[r] >> 16)) + ";" +
               std::to_string(percent(palette[r] >> 8 & 0xff)) + ";" +
               std::to_string(percent(palette[r] & 0xff));
    }
    // Marks colours already listed for the band; each mark is cleared as its colour is painted, so
    // the vector is all false again for the next band.
    std::vector<bool> in_band(palette.size());
    std::vector<int> band_colours;
    for (std::size_t top = 0; top < height; top += kBandHeight) {
        std::size_t rows = std::min<std::size_t>(kBandHeight, height - top);
        band_colours.clear();
        for (std::size_t i = top * width; i < (top + rows) * width; ++i) {
            if (!in_band[index[i]]) {
                in_band[index[i]] = true;
                band_colours.push_back(index[i]);
            }
        }
        bool first = true;
        for (int colour : band_colours) {
            in_band[colour] = false;
            if (!first) out += '$';  // back to the band's start for the next colour
            first = false;
            out += "#" + std::to_string(colour);
            char run = 0;
            int count = 0;
            for (std::size_t x = 0; x < width; ++x) {
                int bits = 0;
                for (std::size_t r = 0; r < rows; ++r) {
                    // Row r of the band sets bit r, top row lowest; '?' plus the bits gives
                    // characters from '?' (none set) to '~' (all six).
                    if (index[(top + r) * width + x] == colour) bits |= 1 << r;
                }
                char sixel = static_cast<char>('?' + bits);
                if (sixel == run) {
                    ++count;
                } else {
                    append_run(out, run, count);
                    run = sixel;
                    count = 1;
                }
            }
            if (run != '?') append_run(out, run, count);  // a blank tail need not be sent
        }
        // '-' moves on to the next band only between bands.
        if (top + rows < height) out += '-';
    }
    out += "\x1b\\";
    return out;
}

}  // namespace kelprs
