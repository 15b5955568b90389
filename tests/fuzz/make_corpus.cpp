// Writes the seed corpus of both fuzz targets: the sample issue with its articles cut short, a
// tiny issue, and small malformed ones, each with key sequences for the whole reader.
//
//     build-fuzz/tests/fuzz/fuzz_make_corpus sample tests/fuzz/corpus
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "kelissue/tool.hpp"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: fuzz_make_corpus SAMPLE_SOURCE CORPUS_DIR\n";
        return 2;
    }
    const fs::path corpus = argv[2];
    struct Seed {
        std::string name;
        kelissue::IssueBytes issue;
        bool no_table = false, no_text = false;
    };
    std::vector<Seed> seeds;
    seeds.push_back({"sample", trimmed_sample(argv[1], 6)});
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
        seeds.push_back({"over-limits", {table + "x", std::string(80 * 40, 'L')}});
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
            {"control-bytes", {kelissue::record_bytes(rec), kelissue::lines_bytes(lines)}});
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
