// What the reader keeps between runs and what it is told before them: the places file, and the
// start-up answers from the command line's words and the configuration file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kelissue/issue_writer.hpp"
#include "src/command_line.hpp"
#include "src/places.hpp"
#include "src/settings.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelprs {
namespace {

TEST(Places, TextRoundTripsAndDamagedLinesAreDropped) {
    // Each entry is a 64-bit key, a Place of three numbers, and a last number. The limit test
    // below shows that the entry with the smallest last number is the one dropped first.
    const std::vector<PlaceEntry> entries = {{0x0123456789abcdefull, {1, 2, 40}, 1765000000},
                                             {0xfedcba9876543210ull, {4, 15, 0}, 1765000001}};
    const std::string text = places_text(entries);
    // The text is a header line followed by one line per entry: the key as sixteen lowercase hex
    // digits, then the three place numbers and the last number, separated by spaces.
    EXPECT_EQ(text,
              "kelprs places 1\n0123456789abcdef 1 2 40 1765000000\nfedcba9876543210 4 15 0 "
              "1765000001\n");
    const std::vector<PlaceEntry> back = parse_places(text);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].key, entries[1].key);
    EXPECT_EQ(back[1].place, entries[1].place);

    const std::string damaged =
        "kelprs places 1\n"
        "0123456789abcdef 1 2 40 1765000000\n"  // kept
        "0123456789abcdeg 1 2 40 1\n"           // not hex
        "00000000000000aa 0 2 40 1\n"           // no section 0
        "00000000000000bb 1 2 -1 1\n"           // no line -1
        "00000000000000cc 1 2 3\n"              // a field short
        "00000000000000dd 1 2 3 4 5\n"          // one too many
        "\x1b[31m\n"
        "00000000000000ee 1 2 3 4";  // cut short
    const std::vector<PlaceEntry> kept = parse_places(damaged);
    // Only the first entry survives. The escape-sequence line is dropped, and so is the final
    // line, which has all its fields but no closing newline.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].place, (Place{1, 2, 40}));
    // With a header number other than 1, the whole text is refused, even though its entry line is
    // well formed.
    EXPECT_TRUE(parse_places("kelprs places 2\n0123456789abcdef 1 2 40 1\n").empty());
    // NUL bytes have no header and no lines, so nothing is kept.
    EXPECT_TRUE(parse_places(std::string(100, '\0')).empty());
}

// The places file in a scratch state folder, for an issue known by a made-up key.
class PlacesFile : public ::testing::Test {
  protected:
    // The scratch folder stands in for the state folder, so places_path() resolves inside it.
    // remember_on and issuekey are globals that save_place and saved_place read; TearDown restores
    // them so later tests never see them.
    void SetUp() override {
        ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
        remember_on = true;
        issuekey = 0x1111;
    }
    void TearDown() override {
        ::unsetenv("XDG_STATE_HOME");
        remember_on = false;
        issuekey = 0;
    }
    test::TempDir state;
};

TEST_F(PlacesFile, SavedPerIssueAndTheLatestKept) {
    // With XDG_STATE_HOME set, the places file sits at kelprs/places under it.
    EXPECT_EQ(places_path(), (state / "kelprs/places").string());
    // Nothing has been saved yet for key 0x1111, so the result is empty.
    EXPECT_FALSE(saved_place());
    save_place({2, 3, 40});
    issuekey = 0x2222;
    save_place({1, 1, 7});
    // A second save for the same key replaces that key's entry rather than adding one, so the file
    // ends with two entries.
    save_place({1, 2, 9});
    EXPECT_EQ(saved_place(), (Place{1, 2, 9}));
    issuekey = 0x1111;
    EXPECT_EQ(saved_place(), (Place{2, 3, 40}));
    EXPECT_EQ(parse_places(kelissue::read_file(state / "kelprs/places")).size(), 2u);

    // The oldest issue goes past the limit.
    std::vector<PlaceEntry> full;
    // The file is filled to kMaxPlaces entries whose last numbers run 1..kMaxPlaces. Saving a new
    // key must then drop key 0x10001, which has the smallest number. The front becomes 0x10002 and
    // 0x3333 goes to the back.
    for (std::uint64_t key = 1; key <= kMaxPlaces; ++key)
        full.push_back({0x10000 + key, {1, 1, 0}, static_cast<std::int64_t>(key)});
    kelissue::write_file(state / "kelprs/places", places_text(full));
    issuekey = 0x3333;
    save_place({1, 1, 5});
    const auto entries = parse_places(kelissue::read_file(state / "kelprs/places"));
    EXPECT_EQ(entries.size(), kMaxPlaces);
    EXPECT_EQ(entries.front().key, 0x10002u);
    EXPECT_EQ(entries.back().key, 0x3333u);
}

TEST_F(PlacesFile, ADamagedFileIsIgnoredAndReplaced) {
    std::filesystem::create_directories(state / "kelprs");
    // 3000 bytes of 0xff parse as no entries. saved_place reports nothing, and the next save
    // writes the file afresh.
    kelissue::write_file(state / "kelprs/places", std::string(3000, '\xff'));
    EXPECT_FALSE(saved_place());
    save_place({1, 2, 3});
    EXPECT_EQ(saved_place(), (Place{1, 2, 3}));
    // A folder where the file belongs: nothing is saved, nothing fails.
    std::filesystem::remove(state / "kelprs/places");
    std::filesystem::create_directories(state / "kelprs/places");
    save_place({1, 2, 4});
    EXPECT_FALSE(saved_place());
}

TEST(Answers, TheWordsOfTheCommandLine) {
    // yes_or_no gives 1 or 0 for the exact words "yes" and "no" only. Any case change, padding or
    // digit gives an empty result.
    EXPECT_EQ(yes_or_no("yes"), 1);
    EXPECT_EQ(yes_or_no("no"), 0);
    for (const char* bad : {"", "y", "Yes", "yes ", "1"}) EXPECT_FALSE(yes_or_no(bad)) << bad;
    // colours_of takes "default" or "FG,BG", with FG in 0-15 and BG in 0-7. There must be exactly
    // two fields, with no spaces.
    EXPECT_EQ(colours_of("default"), kDefaultColours);
    EXPECT_EQ(colours_of("14,1"), (std::array<std::uint8_t, 2>{14, 1}));
    EXPECT_EQ(colours_of("0,0"), (std::array<std::uint8_t, 2>{0, 0}));
    EXPECT_EQ(colours_of("15,7"), (std::array<std::uint8_t, 2>{15, 7}));
    for (const char* bad :
         {"16,1", "14,8", "-1,1", "14", "14,", ",1", "14,1,2", "a,b", " 14,1", "14, 1", "Default"})
        EXPECT_FALSE(colours_of(bad)) << bad;
}

TEST(Answers, FromTheConfigurationFileWhereTheCommandLineGaveNone) {
    StartAnswers answers;
    // Because show already has an answer, the file's show = "yes" must not replace it.
    answers.show = 0;  // from the command line
    const std::vector<std::string> warnings = read_configuration_text(
        "# defaults\nfont = true\ncolours = \"14,1\"\nshow = \"yes\"\n", "/c/config.toml", answers);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(answers.font, 1);
    EXPECT_EQ(answers.colours, (std::array<std::uint8_t, 2>{14, 1}));
    EXPECT_EQ(answers.show, 0);
}

struct BadConfiguration {
    const char* name;
    std::string text;
    std::string warning;
    friend void PrintTo(const BadConfiguration& c, std::ostream* os) { *os << c.name; }
};

// Each case holds a test name, a file text and the expected warning's start. NotToml expects only
// the location, because the parser's own message follows it.
const BadConfiguration kBadConfigurations[] = {
    {"BadFont", "font = \"maybe\"\n",
     "/c/config.toml:1: font takes \"yes\" or \"no\"; the "
     "question is asked"},
    {"BadColours", "\ncolours = \"20,1\"\n",
     "/c/config.toml:2: colours takes \"default\", or \"FG,BG\" with a text colour 0-15 and a "
     "background colour 0-7; the questions are asked"},
    {"ColoursAsNumbers", "colours = 14\n",
     "/c/config.toml:1: colours takes \"default\", or \"FG,BG\" with a text colour 0-15 and a "
     "background colour 0-7; the questions are asked"},
    {"UnknownKey", "fnot = \"yes\"\n",
     "/c/config.toml:1: unknown key \"fnot\" (the file takes font, colours and show)"},
    {"NotToml", "font = yes\n", "/c/config.toml:1: "},
};

class ConfigurationFile : public ::testing::TestWithParam<BadConfiguration> {};

TEST_P(ConfigurationFile, ABadValueIsOneWarningAndItsQuestionIsAsked) {
    StartAnswers answers;
    const std::vector<std::string> warnings =
        read_configuration_text(GetParam().text, "/c/config.toml", answers);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].substr(0, GetParam().warning.size()), GetParam().warning);
    // Each bad value leaves its answer unset, so the start-up question for it is still asked.
    EXPECT_FALSE(answers.font);
    EXPECT_FALSE(answers.colours);
    EXPECT_FALSE(answers.show);
}

// The lambda names each instance after the case's name field, for example
// Files/ConfigurationFile.BadFont.
INSTANTIATE_TEST_SUITE_P(Files, ConfigurationFile, ::testing::ValuesIn(kBadConfigurations),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelprs
