// Writes the seeds of the fuzz targets from the repository's own files: for the issue and reader
// targets the sample issue with its articles cut short, a tiny issue and small malformed ones
// (each with key sequences for the whole reader); for the source target the sample source and
// sources that break every rule; the sample's background picture with and without SAUCE records;
// the special font, fonts of both PSF versions and a saved-font state; the shows' pictures and
// small PNG files of every colour type and depth.
//
//     build-fuzz/tests/fuzz/fuzz_make_corpus . tests/fuzz/corpus
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "companions/console_font.hpp"
#include "kelissue/tool.hpp"
#include "tests/support/background_bytes.hpp"
#include "tests/support/png_bytes.hpp"

namespace {

namespace fs = std::filesystem;
using kelprs::SectionRecord;

// Key bytes as the reader target reads them: 0xF0 + the index of an extended key.
constexpr char F1 = '\xF0', F2 = '\xF1', F3 = '\xF2', Up = '\xF5', Down = '\xF6', PgUp = '\xF7',
               PgDn = '\xF8';

// One input as the targets split it (see fuzz_support.hpp); 0xFFFF marks a missing file.
std::string input(std::string_view table, std::string_view keys, std::string_view text,
                  bool no_table, bool no_text) {
    std::string out;
    for (std::size_t n : {no_table ? 0xFFFF : table.size(), no_text ? 0xFFFF : keys.size()}) {
        out += static_cast<char>(n & 0xFF);
        out += static_cast<char>(n >> 8 & 0xFF);
    }
    return out + std::string(table) + std::string(keys) + std::string(no_text ? "" : text);
}

// The built sample issue read back, each article cut to its first `keep` lines.
kelissue::IssueBytes trimmed_sample(const fs::path& source, std::size_t keep) {
    const fs::path built =
        fs::temp_directory_path() / ("kelprs-corpus-" + std::to_string(getpid()));
    std::ostringstream out, err;
    if (kelissue::run_build(source, built, {}, out, err) != 0) {
        std::cerr << err.str();
        std::exit(1);
    }
    const std::string table = kelissue::read_file(built / kelissue::kTableName);
    const std::string text = kelissue::read_file(built / kelissue::kTextName);
    fs::remove_all(built);
    std::vector<kelissue::Section> sections;
    for (std::size_t at = 0; at + kelprs::kRecordSize <= table.size(); at += kelprs::kRecordSize) {
        const SectionRecord rec =
            kelissue::record_from_bytes(table.substr(at, kelprs::kRecordSize));
        kelissue::Section section{std::string(kelprs::field_text(rec.secname)), {}};
        for (int j = 1; j <= kelprs::article_count(rec); ++j) {
            kelissue::Article article{std::string(kelprs::field_text(rec.title[j - 1])),
                                      std::string(kelprs::field_text(rec.author[j - 1])),
                                      {}};
            const std::size_t start = kelprs::article_textpos(rec, j);
            const std::size_t n = std::min<std::size_t>(kelprs::article_nlines(rec, j), keep);
            for (std::size_t i = 0; i < n; ++i) {
                kelprs::ArticleLine line{};
                text.copy(line.text.data(), kelprs::kLineSize, start + i * kelprs::kLineSize);
                article.lines.emplace_back(kelprs::line_text(line));
            }
            section.articles.push_back(std::move(article));
        }
        sections.push_back(std::move(section));
    }
    return kelissue::layout_issue(sections);
}

SectionRecord named(std::string_view name, int artcount) {
    SectionRecord rec{};
    rec.artcount = static_cast<std::uint8_t>(artcount);
    kelissue::set_field(rec.secname, name);
    return rec;
}

void put(const fs::path& folder, const std::string& name, std::string_view bytes) {
    fs::create_directories(folder);
    kelissue::write_file(folder / name, bytes);
}

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The first `keep` lines of a text.
std::string first_lines(const std::string& text, std::size_t keep) {
    std::size_t end = 0;
    for (std::size_t n = 0; n < keep && end != std::string::npos; ++n) {
        end = text.find('\n', end == 0 ? 0 : end + 1);
    }
    return end == std::string::npos ? text : text.substr(0, end + 1);
}

// Sources as fuzz_source reads them: an options byte, the manifest, "\n@@ NAME\n" and each file.
void source_seeds(const fs::path& repo, const fs::path& out) {
    using Files = std::vector<std::pair<std::string, std::string>>;
    const auto seed = [&out](const std::string& name, char options, const std::string& manifest,
                             const Files& files) {
        std::string input = std::string(1, options) + manifest;
        for (const auto& [file, bytes] : files) input += "\n@@ " + file + "\n" + bytes;
        put(out, name, input);
    };
    const fs::path sample = repo / "sample";
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(sample)) {
        const std::string name = fs::relative(entry.path(), sample).generic_string();
        if (entry.path().extension() == ".txt") {
            files.emplace_back(name, first_lines(kelissue::read_file(entry.path()), 4));
        } else if (entry.path().extension() == ".bin") {
            files.emplace_back(name, kelissue::read_file(entry.path()));
        }
    }
    const std::string manifest = kelissue::read_file(sample / "issue.toml");
    seed("sample", 0, manifest, files);
    seed("sample-wrap-strict", 3, manifest, files);

    // Every rule broken once: escape codes in names and keys, stand-ins, tabs, control
    // characters, NUL, a byte order mark and CR LF, long lines, files outside or missing, a
    // picture of the wrong size.
    const std::string hostile =
        "picture = \"pic.bin\"\n\"\\u001b]0;x\\u0007\" = 1\n"
        "[[section]]\nname = \"Caf\u00e9 \u2014 \\u009b1m\"\n"
        "[[section.article]]\ntitle = \"Tab\\there \u201cquoted\u201d |F\"\nauthor = \"A\"\n"
        "file = \"a.txt\"\n"
        "[[section.article]]\ntitle = \"" +
        std::string(41, 't') +
        "\"\nauthor = 7\nfile = \"../x\"\n"
        "[[section.article]]\ntitle = \"T\"\nauthor = \"A\"\nfile = \"/etc/passwd\"\n"
        "[[section.article]]\ntitle = \"T\"\nauthor = \"A\"\nfile = \"gone.txt\"\n"
        "[[section.article]]\ntitle = \"T\"\nauthor = \"A\"\nfile = \"sub/../b.txt\"\n"
        "[[section]]\nname = \"Second\"\nspare = true\n";
    const std::string a = "\xEF\xBB\xBFplain\r\n\ttabbed\tline\n" + std::string(80, 'x') + "\n" +
                          "a bell\a here\nback\bspace\n" + std::string("nul\0byte\n", 9) +
                          "bad \xFF utf-8\nemoji \xF0\x9F\x98\x80\nsoft\xC2\xAD hyphen\n" +
                          "  indented words that go on and on and on, far past the seventy-nine "
                          "columns of a line, so that --wrap has something to break\n";
    seed("hostile", 0, hostile, {{"a.txt", a}, {"b.txt", "fine\n"}, {"pic.bin", "short"}});
    seed("hostile-wrap", 1, hostile, {{"a.txt", a}, {"b.txt", "fine\n"}, {"pic.bin", "short"}});
    seed("hostile-strict", 2, hostile, {{"a.txt", a}, {"b.txt", "fine\n"}});
    std::string many;
    for (int s = 1; s <= 5; ++s) many += "[[section]]\nname = \"S" + std::to_string(s) + "\"\n";
    for (int j = 1; j <= 16; ++j) {
        many += "[[section.article]]\ntitle = \"T\"\nauthor = \"A\"\nfile = \"" +
                std::string(j == 1 ? "long" : "empty") + ".txt\"\n";
    }
    std::string lines;
    for (int i = 0; i < 501; ++i) lines += "line\n";
    seed("over-limits", 0, many, {{"long.txt", lines}, {"empty.txt", ""}});
    seed("toml-syntax", 0, "[[section]]\nname = \"unfinished\n[section\nx = [1, \"two\"]\n", {});
    seed("wrong-types", 0, "section = 3\npicture = []\n", {});
}

// Background pictures: the sample's cover, bare cells, and SAUCE records of every kind.
void background_seeds(const fs::path& repo, const fs::path& out) {
    using namespace kelprs::test;
    const std::string cells = picture_cells();
    put(out, "cover", kelissue::read_file(repo / "sample" / "art" / "cover.bin"));
    put(out, "cells", cells);
    put(out, "cells-eof", cells + '\x1A');
    put(out, "short", cells.substr(0, 3999));
    put(out, "sauce", picture_with_sauce(cells));
    put(out, "sauce-comments",
        cells + '\x1A' + comment_block({"drawn for the issue", "second line"}) +
            sauce_record({.comments = 2}));
    put(out, "sauce-character",
        picture_with_sauce(cells, {.data_type = 1, .tinfo1 = 80, .tinfo2 = 25}));
    put(out, "sauce-tall", picture_with_sauce(cells, {.data_type = 1, .tinfo1 = 80, .tinfo2 = 50}));
    put(out, "sauce-wide", picture_with_sauce(cells, {.file_type = 80}));
    put(out, "sauce-bitmap", picture_with_sauce(cells, {.data_type = 2}));
    put(out, "sauce-version", picture_with_sauce(cells, {.version = "\x1b["}));
    put(out, "sauce-missing-comments", picture_with_sauce(cells, {.comments = 3}));
}

// Fonts: the special font, a PSF1 with a Unicode table and sequences, a small PSF2 with its
// table, and the state file of the special font. The first byte says which the target reads.
void psf_seeds(const fs::path& repo, const fs::path& out) {
    const std::string special =
        kelissue::read_file(repo / "companions" / "font" / kelprs::kSpecialFontFile);
    put(out, "kel_font", '\0' + special);
    std::string psf1 = {'\x36', '\x04', '\x02', '\x08'};
    for (int g = 0; g < 256; ++g) psf1 += std::string(8, static_cast<char>(g));
    for (int g = 0; g < 256; ++g) {
        psf1 += static_cast<char>(g);
        psf1 += '\0';
        if (g == 65) psf1 += std::string("\xFE\xFF\x41\x00\x0A\x03", 6);  // a sequence
        psf1 += "\xFF\xFF";
    }
    put(out, "psf1", '\0' + psf1);
    std::string psf2 = {'\x72', '\xb5', '\x4a', '\x86'};
    for (std::uint32_t v : {0u, 32u, 1u, 2u, 8u, 8u, 6u}) {
        for (int i = 0; i < 4; ++i) psf2 += static_cast<char>(v >> (8 * i) & 0xFF);
    }
    psf2 += std::string(16, '\x55');
    psf2 += "A\xE2\x98\xBA\xFE\x41\xCC\x8A\xFF\xC3\xA4\xFF";
    put(out, "psf2", '\0' + psf2);
    const kelprs::ConsoleFont font = kelprs::console_font_from_psf(kelprs::parse_psf(
        std::span(reinterpret_cast<const std::uint8_t*>(special.data()), special.size())));
    put(out, "state", '\1' + text_of(kelprs::encode_font_state(font)));
}

// PNG pictures: the shows' own, and one small picture of each colour type and depth, with the
// chunks beside the image data that a picture may carry.
void png_seeds(const fs::path& repo, const fs::path& out) {
    using namespace kelprs::test;
    for (const auto& entry : fs::recursive_directory_iterator(repo / "companions" / "pictures")) {
        if (entry.path().extension() == ".png") {
            put(out,
                entry.path().parent_path().filename().string() + "-" +
                    entry.path().filename().string(),
                kelissue::read_file(entry.path()));
        }
    }
    struct Kind {
        std::uint8_t colour, channels;
        std::vector<std::uint8_t> depths;
    };
    const Kind kinds[] = {{0, 1, {1, 2, 4, 8, 16}},
                          {2, 3, {8, 16}},
                          {3, 1, {1, 2, 4, 8}},
                          {4, 2, {8, 16}},
                          {6, 4, {8, 16}}};
    const PngBytes palette = png_chunk("PLTE", {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
    const PngBytes transparency = png_chunk("tRNS", {0, 128});
    for (const Kind& k : kinds) {
        for (std::uint8_t depth : k.depths) {
            const PngHeader h{5, 3, depth, k.colour, 0};
            const std::size_t row = (std::size_t{h.width} * k.channels * depth + 7) / 8;
            PngBytes rows;
            for (std::uint8_t y = 0; y < h.height; ++y) {
                rows.push_back(y % 5);  // each filter type
                for (std::size_t x = 0; x < row; ++x)
                    rows.push_back(static_cast<std::uint8_t>(x * 37 + y * 11));
            }
            const std::string name =
                "type" + std::to_string(k.colour) + "-depth" + std::to_string(depth);
            put(out, name,
                text_of(k.colour == 3 ? png_file(h, rows, {palette, transparency})
                                      : png_file(h, rows)));
        }
    }
    // Adam7 of one pixel has one pass of one row.
    put(out, "interlaced", text_of(png_file({1, 1, 8, 6, 1}, {0, 1, 2, 3, 4})));
    const PngBytes words = deflated(PngBytes(300, 'x'));
    PngBytes compressed = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    compressed.insert(compressed.end(), words.begin(), words.end());
    put(out, "chunks",
        text_of(png_file({2, 1, 8, 6, 0}, {0, 255, 0, 0, 255, 0, 0, 255, 128},
                         {png_chunk("gAMA", {0, 0, 0xB1, 0x8F}), png_chunk("sRGB", {0}),
                          png_chunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'x'}),
                          png_chunk("zTXt", compressed), png_chunk("prIv", {1, 2, 3})})));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: fuzz_make_corpus REPOSITORY CORPUS_DIR\n";
        return 2;
    }
    const fs::path repo = argv[1];
    const fs::path corpus = argv[2];
    source_seeds(repo, corpus / "source");
    background_seeds(repo, corpus / "background");
    psf_seeds(repo, corpus / "psf");
    png_seeds(repo, corpus / "png");
    struct Seed {
        std::string name;
        kelissue::IssueBytes issue;
        bool no_table = false, no_text = false;
    };
    std::vector<Seed> seeds;
    seeds.push_back({"sample", trimmed_sample(repo / "sample", 6)});
    seeds.push_back({"tiny", kelissue::layout_issue(std::vector<kelissue::Section>{
                                 {"News",
                                  {{"Hello", "Ann", {"Welcome.", "A second line."}},
                                   {"Later", "Bob", {"Later text."}}}},
                                 {"Sports", {{"Goal", "Cy", {"One nil."}}}}})});
    seeds.push_back({"empty", {}});
    seeds.push_back({"no-table", {}, true, false});
    seeds.push_back(
        {"no-text",
         kelissue::layout_issue(std::vector<kelissue::Section>{{"Only", {{"T", "A", {"x"}}}}}),
         false, true});
    {
        // Counts and offsets beyond what the reader can hold, fields and slots without NUL.
        SectionRecord over = named(std::string(41, 'S'), 255);
        kelissue::set_title(over, 1, std::string(41, 'T'));
        kelissue::set_author(over, 1, std::string(31, 'A'));
        kelissue::set_nlines(over, 1, 65535);
        kelissue::set_textpos(over, 2, 0xFFFFFFFF);
        kelissue::set_nlines(over, 2, 501);
        kelissue::set_textpos(over, 3, 7);
        kelissue::set_nlines(over, 3, 30);
        std::string table = kelissue::record_bytes(over);
        for (int k = 2; k <= 5; ++k)
            table += kelissue::record_bytes(named("S" + std::to_string(k), k));
        seeds.push_back({"over-limits", {table + "x", std::string(80 * 40, 'L'), {}}});
    }
    {
        // Lines and titles holding the bytes the console acts on, bars and format directives.
        SectionRecord rec = named("Con|Btrol\n", 2);
        kelissue::set_title(rec, 1, "Ti\rtle |F%n");
        kelissue::set_author(rec, 1, "Au\bthor");
        kelissue::set_nlines(rec, 1, 30);
        kelissue::set_title(rec, 2, "\a");
        kelissue::set_textpos(rec, 2, 80 * 20);
        kelissue::set_nlines(rec, 2, 3);
        std::vector<std::string> lines;
        for (int i = 0; i < 30; ++i) lines.push_back("line " + std::to_string(i));
        lines[1] = "bell\a";
        lines[2] = "ab\bc";
        lines[3] = "abc\rX";
        lines[4] = "before\nafter";
        lines[5] = "\xFF%n %s|F";
        lines[21] = "last\nrow";
        seeds.push_back(
            {"control-bytes", {kelissue::record_bytes(rec), kelissue::lines_bytes(lines), {}}});
    }

    // The dialogue with default answers, then through both menus into the viewer and back; and
    // one with colours typed, a picture show, and every screen key.
    const std::string dialogue = "\r\rn";
    const std::string walk = dialogue + "\r\r" + PgDn + PgDn + Down + Up + PgUp + F1 + "x" + F2 +
                             "x" + "p" + "\x1b" + Down + "\r" + "\x1b\x1b" + Down +
                             "\r\r\x1b\x1b\x1b";
    std::string wander = std::string("yn12\r3\r\r") + F3 + Down + Down + "\r" + Up + "\r";
    for (int i = 0; i < 25; ++i) wander += Down;
    wander += std::string("\x1b") + F1 + "\x1b" + Up + "\r" + PgDn + "\x1b\x1b\x1b";

    std::error_code ec;
    for (const char* target : {"issue", "reader"}) {
        fs::create_directories(corpus / target, ec);
        const bool reader = std::string_view(target) == "reader";
        for (const Seed& seed : seeds) {
            for (int k = 0; k < (reader ? 2 : 1); ++k) {
                const std::string keys = !reader ? "" : k == 0 ? walk : wander;
                kelissue::write_file(
                    corpus / target / (seed.name + (k ? "-wander" : "")),
                    input(seed.issue.table, keys, seed.issue.text, seed.no_table, seed.no_text));
            }
        }
    }
    std::cout << "seeds written to " << corpus.string() << "\n";
    return 0;
}
