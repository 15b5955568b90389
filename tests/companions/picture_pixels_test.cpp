// The picture show's pixel graphics in-process: the size and place of a picture on a terminal
// with pixels, the nearest-neighbour scaling, the sixel images and the reading of the
// terminal's answers. What a real xterm makes of them is tested in tests/xterm.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "companions/gal/frame.hpp"
#include "companions/gal/probe.hpp"
#include "companions/gal/render.hpp"
#include "media/sixel.hpp"

namespace kelprs::test {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

Picture picture_of(unsigned width, unsigned height, const std::vector<Rgb>& pixels) {
    Picture p;
    p.width = width;
    p.height = height;
    for (const Rgb& c : pixels) p.rgba.insert(p.rgba.end(), {c[0], c[1], c[2], 0xff});
    return p;
}

Rgb pixel(const Picture& p, unsigned x, unsigned y) {
    const std::uint8_t* q = p.rgba.data() + (std::size_t{y} * p.width + x) * 4;
    return {q[0], q[1], q[2]};
}

// One letter per pixel: '.' black, 'r' red, 'g' green, 'b' blue.
std::vector<std::string> letters(const Picture& p) {
    std::vector<std::string> rows;
    for (unsigned y = 0; y < p.height; ++y) {
        std::string row;
        for (unsigned x = 0; x < p.width; ++x) {
            Rgb c = pixel(p, x, y);
            row += c == Rgb{0, 0, 0}     ? '.'
                   : c == Rgb{255, 0, 0} ? 'r'
                   : c == Rgb{0, 255, 0} ? 'g'
                   : c == Rgb{0, 0, 255} ? 'b'
                                         : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255};

TEST(PicturePixels, VgaPicturesKeepTheirScreensShapeOthersTheirOwn) {
    EXPECT_EQ(display_shape(320, 200), (PixelSize{4, 3}));
    EXPECT_EQ(display_shape(640, 480), (PixelSize{640, 480}));
    EXPECT_EQ(display_shape(200, 320), (PixelSize{200, 320}));
    struct Case {
        PixelSize shape, area, fitted;
    };
    const Case cases[] = {
        {{4, 3}, {800, 500}, {667, 500}},   // wide window: full height
        {{4, 3}, {800, 600}, {800, 600}},   // exactly 4:3
        {{4, 3}, {640, 1000}, {640, 480}},  // tall window: full width
        {{200, 320}, {800, 500}, {313, 500}}, {{4, 3}, {1, 1}, {1, 1}}, {{4, 3}, {0, 0}, {1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_shape(c.shape, c.area), c.fitted) << c.area.width << "x" << c.area.height;
    }
}

TEST(PicturePixels, ScalesByNearestNeighbourOntoBlack) {
    // 2x2 doubled exactly, in the middle of a 6x5 frame.
    Picture square = picture_of(2, 2, {kRed, kGreen, kBlue, kRed});
    EXPECT_EQ(letters(compose_frame(square, {6, 5}, {1, 1, 4, 4})),
              (std::vector<std::string>{"......", ".rrgg.", ".rrgg.", ".bbrr.", ".bbrr."}));
    // Three columns into five: the middle one, whose centre lies between two source pixels,
    // takes the left one. Nothing is mixed.
    Picture row = picture_of(3, 1, {kRed, kGreen, kBlue});
    EXPECT_EQ(letters(compose_frame(row, {5, 1}, {0, 0, 5, 1})),
              (std::vector<std::string>{"rrgbb"}));
    // A box reaching past the frame is cut off.
    EXPECT_EQ(letters(compose_frame(square, {3, 2}, {1, 0, 4, 2})),
              (std::vector<std::string>{".rr", ".bb"}));
}

TEST(PicturePixels, PlacesThePictureAboveTheLastRowCentredInTheWindow) {
    GraphicsCaps caps;
    caps.pixels = PixelMode::sixels;
    TerminalGeometry xterm{80, 26, 10, 20};
    PixelPlacement p = place_pixels(320, 200, xterm, caps);
    EXPECT_EQ(p.cells.col, 0);
    EXPECT_EQ(p.cells.row, 0);
    EXPECT_EQ(p.cells.cols, 80);
    EXPECT_EQ(p.cells.rows, 25);
    EXPECT_EQ(p.frame, (PixelSize{800, 500}));
    EXPECT_EQ(p.picture, (PixelBox{66, 0, 667, 500}));

    // A tall window: the picture in the middle of the window, not of the frame above its
    // last row.
    p = place_pixels(320, 200, {80, 60, 10, 20}, caps);
    EXPECT_EQ(p.picture, (PixelBox{0, 300, 800, 600}));

    // A terminal that takes sixel images up to 480x300 pixels: a frame of whole cells that
    // size, centred.
    caps.max_image = {480, 300};
    p = place_pixels(320, 200, xterm, caps);
    EXPECT_EQ(p.cells.col, 16);
    EXPECT_EQ(p.cells.row, 5);
    EXPECT_EQ(p.frame, (PixelSize{480, 300}));
    EXPECT_EQ(p.picture, (PixelBox{40, 0, 400, 300}));

    EXPECT_EQ(place_pixels(320, 200, {80, 1, 10, 20}, caps).cells.cols, 0);
}

// A sixel image as a terminal reads it: its size from the raster attributes, its colour
// registers (in percent), and each pixel's register, -1 where none was set. Written here from
// the DEC format, apart from the encoder, so that a fault of the encoder cannot hide in both.
struct SixelImage {
    unsigned width = 0, height = 0;
    std::map<int, std::array<int, 3>> registers;
    std::vector<int> pixels;
    std::string problem;  // empty when the image could be read
};

SixelImage decode_sixel(const std::string& data) {
    SixelImage image;
    const auto fail = [&image](const std::string& why) {
        image.problem = why;
        return image;
    };
    if (!data.starts_with("\x1bP") || !data.ends_with("\x1b\\")) return fail("not a DCS string");
    std::size_t at = data.find('q');
    if (at == std::string::npos) return fail("no q");
    ++at;
    const std::size_t end = data.size() - 2;
    const auto number = [&](int fallback) {
        if (at >= end || !std::isdigit(static_cast<unsigned char>(data[at]))) return fallback;
        int n = 0;
        while (at < end && std::isdigit(static_cast<unsigned char>(data[at])))
            n = n * 10 + (data[at++] - '0');
        return n;
    };
    const auto numbers = [&] {
        std::vector<int> list{number(0)};
        while (at < end && data[at] == ';') {
            ++at;
            list.push_back(number(0));
        }
        return list;
    };
    int colour = 0;
    unsigned x = 0, band = 0;
    while (at < end) {
        const char c = data[at++];
        if (c == '"') {
            const std::vector<int> raster = numbers();
            if (raster.size() != 4) return fail("raster attributes");
            image.width = static_cast<unsigned>(raster[2]);
            image.height = static_cast<unsigned>(raster[3]);
            image.pixels.assign(std::size_t{image.width} * image.height, -1);
        } else if (c == '#') {
            const std::vector<int> p = numbers();
            colour = p[0];
            if (p.size() == 5) {
                if (p[1] != 2) return fail("a colour not in RGB");
                image.registers[colour] = {p[2], p[3], p[4]};
            } else if (p.size() != 1) {
                return fail("a colour of " + std::to_string(p.size()) + " numbers");
            }
        } else if (c == '$') {
            x = 0;
        } else if (c == '-') {
            x = 0;
            band += 6;
        } else if (c == '!' || (c >= '?' && c <= '~')) {
            const int count = c == '!' ? number(1) : 1;
            const char sixel = c == '!' ? data[at++] : c;
            if (sixel < '?' || sixel > '~') return fail("a repeat of no sixel");
            for (int i = 0; i < count; ++i, ++x) {
                for (unsigned bit = 0; bit < 6; ++bit) {
                    if (!((sixel - '?') >> bit & 1)) continue;
                    if (x >= image.width || band + bit >= image.height)
                        return fail("a pixel outside the image");
                    if (!image.registers.contains(colour)) return fail("an undefined colour");
                    image.pixels[std::size_t{band + bit} * image.width + x] = colour;
                }
            }
        } else {
            return fail(std::string("the byte ") + c);
        }
    }
    return image;
}

// A picture of up to `colours` colours in blocks and stripes: runs long and short, bands whole
// and cut.
Picture test_picture(unsigned width, unsigned height, int colours) {
    std::vector<Rgb> pixels;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const int c = static_cast<int>((x / 7 + y / 3 + (x * y) % 5) % colours);
            pixels.push_back({static_cast<std::uint8_t>(c * 37), static_cast<std::uint8_t>(255 - c),
                              static_cast<std::uint8_t>((c * 101) % 256)});
        }
    return picture_of(width, height, pixels);
}

TEST(PicturePixels, SixelImagesDecodeToThePicture) {
    struct Case {
        unsigned width, height;
        int colours, registers;
    };
    for (const Case& c : {Case{1, 1, 1, 16}, Case{3, 1, 2, 2}, Case{5, 7, 1, 2},
                          Case{40, 13, 9, 16}, Case{97, 24, 40, 256}, Case{320, 200, 64, 256}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const Picture picture = test_picture(c.width, c.height, c.colours);
        ASSERT_LE(count_colours(picture, 1000), c.registers);
        const std::optional<std::string> sixel = encode_sixel(picture, c.registers);
        ASSERT_TRUE(sixel);
        const SixelImage image = decode_sixel(*sixel);
        ASSERT_EQ(image.problem, "");
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        EXPECT_LE(image.registers.size(), static_cast<std::size_t>(c.registers));
        // Every pixel set, to its own colour in the sixel's percent.
        int wrong = 0;
        for (unsigned y = 0; y < c.height; ++y)
            for (unsigned x = 0; x < c.width; ++x) {
                const int r = image.pixels[std::size_t{y} * c.width + x];
                const Rgb want = pixel(picture, x, y);
                std::array<int, 3> percent{};
                for (int i = 0; i < 3; ++i) percent[i] = (want[i] * 100 + 127) / 255;
                if (r < 0 || image.registers.at(r) != percent) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << "pixels not as in the picture";
    }
}

TEST(PicturePixels, SixelImagesFitTheRegistersOrAreNotMade) {
    const Picture picture = test_picture(30, 10, 20);
    const int colours = count_colours(picture, 1000);
    EXPECT_EQ(encode_sixel(picture, colours - 1), std::nullopt);
    EXPECT_TRUE(encode_sixel(picture, colours));
    EXPECT_EQ(count_colours(picture, 5), 5);  // counted up to the limit only
    // A wide picture of one colour is sent in a few bytes, not a byte a column.
    const Picture plain = picture_of(300, 6, std::vector<Rgb>(300 * 6, kGreen));
    EXPECT_LT(encode_sixel(plain, 1)->size(), 60u);
}

TEST(PicturePixels, ReadsTheTerminalsAnswers) {
    struct Case {
        const char* name;
        std::string replies;
        bool complete, sixel;
        int registers;
        PixelSize max_sixel, text_area, cell;
    };
    const Case cases[] = {
        {"xterm as a VT340",
         "\x1b[?1;0;256S\x1b[?2;0;1000;1000S\x1b[?63;1;2;4;6;9;15;22;29c",
         true,
         true,
         256,
         {1000, 1000},
         {},
         {}},
        {"pixel sizes",
         "\x1b[4;520;800t\x1b[6;20;10t\x1b[?62;4c",
         true,
         true,
         0,
         {},
         {800, 520},
         {10, 20}},
        {"no sixels, registers refused",
         "\x1b[?1;3;0S\x1b[?62;1;2;6;9c",
         true,
         false,
         0,
         {},
         {},
         {}},
        {"a key typed meanwhile", "x\x1b[?1;0;16Sq\x1b[?64;4c", true, true, 16, {}, {}, {}},
        {"cut short", "\x1b[?1;0;256S\x1b[?63;4", false, false, 256, {}, {}, {}},
        {"nothing", "", false, false, 0, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replies_complete(c.replies), c.complete);
        TerminalReport r;
        read_replies(c.replies, r);
        EXPECT_EQ(r.answered, c.complete);
        EXPECT_EQ(r.sixel, c.sixel);
        EXPECT_EQ(r.colour_registers, c.registers);
        EXPECT_EQ(r.max_sixel, c.max_sixel);
        EXPECT_EQ(r.text_area, c.text_area);
        EXPECT_EQ(r.cell, c.cell);
    }
}

TEST(PicturePixels, SixelsWhereTheTerminalSaysSoAndItsCellsAreKnown) {
    char term_xterm[] = "TERM=xterm";
    char term_tmux[] = "TERM=tmux-256color";
    char* xterm_env[] = {term_xterm, nullptr};
    char* tmux_env[] = {term_tmux, nullptr};
    TerminalReport says_sixel;
    says_sixel.sixel = true;
    says_sixel.colour_registers = 16;

    GraphicsCaps caps = detect_graphics(xterm_env, {80, 26, 10, 20}, says_sixel);
    EXPECT_EQ(caps.pixels, PixelMode::sixels);
    EXPECT_EQ(caps.colour_registers, 16);
    EXPECT_EQ(detect_graphics(xterm_env, {80, 26, 0, 0}, says_sixel).pixels, PixelMode::symbols);
    EXPECT_EQ(detect_graphics(xterm_env, {80, 26, 10, 20}).pixels, PixelMode::symbols);
    EXPECT_EQ(detect_graphics(tmux_env, {80, 26, 10, 20}, says_sixel).pixels, PixelMode::symbols);
    EXPECT_TRUE(may_ask_terminal(xterm_env));
    EXPECT_FALSE(may_ask_terminal(tmux_env));

    // The cell size from the terminal's answers where the system does not know it.
    TerminalReport sizes;
    sizes.text_area = {800, 520};
    EXPECT_EQ(with_reported_cells({80, 26, 0, 0}, sizes).cell_width, 10);
    sizes.cell = {9, 18};
    EXPECT_EQ(with_reported_cells({80, 26, 0, 0}, sizes).cell_height, 18);
    EXPECT_EQ(with_reported_cells({80, 26, 7, 14}, sizes).cell_height, 14);
}

}  // namespace
}  // namespace kelprs::test
