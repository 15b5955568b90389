// An issue's identity file, KELPRS.IDN: what the reader takes from it, and why it passes one
// over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/issue/identity.hpp"

namespace kelprs {
namespace {

// Uses every key, including repeated artist, writer and contributor lines. Its exact bytes come
// back from identity_bytes, so the test pins this key order and line format.
const std::string kValid =
    "KELPRS IDENTITY 1\n"
    "number=13\n"
    "title=|FThe Tide |BLetter #13\n"
    "subtitle=|EWinter Issue\n"
    "magazine=The Tide Letter\n"
    "editor=Gullwing\n"
    "artist=Inkwell\n"
    "artist=Sandpiper\n"
    "writer=Ferryman\n"
    "writer=Lamplight\n"
    "writer=Oakum\n"
    "contributor=Flotsam\n";

// Parsing, then writing the result again, must give back kValid byte for byte.
TEST(Identity, AValidFileAndItsBytesAgain) {
    const IdentityFile file = parse_identity(kValid);
    // If parsing fails, the first problem becomes the failure message.
    ASSERT_TRUE(file.identity) << (file.problems.empty() ? "" : file.problems.front());
    const Identity& id = *file.identity;
    EXPECT_EQ(id.number, 13u);
    EXPECT_EQ(id.title, "|FThe Tide |BLetter #13");
    EXPECT_EQ(id.subtitle, "|EWinter Issue");
    EXPECT_EQ(id.magazine, "The Tide Letter");
    EXPECT_EQ(id.editor, "Gullwing");
    EXPECT_EQ(id.artists, (std::vector<std::string>{"Inkwell", "Sandpiper"}));
    EXPECT_EQ(id.writers, (std::vector<std::string>{"Ferryman", "Lamplight", "Oakum"}));
    EXPECT_EQ(id.contributors, (std::vector<std::string>{"Flotsam"}));
    EXPECT_EQ(identity_bytes(id), kValid);
}

// An unknown key is only noted, with its line number, in `ignored`. It does not stop the file
// being used. A missing number leaves that optional field empty.
TEST(Identity, OnlyTheTitleIsRequiredAndUnknownKeysArePassedOver) {
    const IdentityFile file = parse_identity("KELPRS IDENTITY 1\ntitle=Zine #1\nmood=calm\n");
    ASSERT_TRUE(file.identity);
    EXPECT_EQ(file.identity->title, "Zine #1");
    EXPECT_FALSE(file.identity->number);
    EXPECT_EQ(file.ignored, (std::vector<std::string>{"line 3: unknown key \"mood\""}));
}

// PrintTo prints only the case name, so a failing case is reported by name and not by its bytes.
struct Broken {
    const char* name;
    std::string bytes;
    std::string problem;  // the first problem reported
    friend void PrintTo(const Broken& c, std::ostream* os) { *os << c.name; }
};

// Each is passed over whole, with the reason check gives.
const Broken kBroken[] = {
    {"Empty", "", "the file is empty"},
    {"OtherFile", "KELPRS IDENTITY 2\ntitle=X\n",
     "line 1: the file does not begin with \"KELPRS IDENTITY 1\""},
    {"CutShort", "KELPRS IDENTITY 1\ntitle=The Ti",
     "its last line has no line feed (the file is cut short)"},
    {"NoTitle", "KELPRS IDENTITY 1\nsubtitle=X\n", "title is missing (the header's magazine name)"},
    {"TitleTooWide", "KELPRS IDENTITY 1\ntitle=|F" + std::string(49, 'T') + "\n",
     "title is 49 characters wide; it has room for 48"},
    {"CodesDoNotCount",
     "KELPRS IDENTITY 1\ntitle=|F" + std::string(48, 'T') + "\nsubtitle=|F" + std::string(32, 's') +
         "\n",
     "subtitle is 32 characters wide; it has room for 31"},
    {"BadCode", "KELPRS IDENTITY 1\ntitle=Tide |x13\n",
     "title has a bar '|' at character 6 that is not followed by a colour code 0-9 or A-F"},
    {"BarInHandle", "KELPRS IDENTITY 1\ntitle=T\neditor=Gull|Fwing\n",
     "editor holds a bar '|' at character 5; a handle is plain text (colour codes belong to the "
     "title, subtitle and magazine)"},
    {"ControlInText", "KELPRS IDENTITY 1\ntitle=T\nmagazine=Tide\rLetter\n",
     "magazine holds a control character at character 5"},
    {"FirstWriterTooWide", "KELPRS IDENTITY 1\ntitle=T\nwriter=" + std::string(19, 'w') + "\n",
     "writer 1 is 19 characters wide; it has room for 18"},
    {"SecondWriterTooWide",
     "KELPRS IDENTITY 1\ntitle=T\nwriter=a\nwriter=" + std::string(18, 'w') + "\n",
     "writer 2 is 18 characters wide; it has room for 17"},
    {"ArtistsTooWide", "KELPRS IDENTITY 1\ntitle=T\nartist=Inkwell Ink\nartist=Sandpiper Sand\n",
     "the artists with \" / \" between them are 28 characters wide; they have room for 26"},
    {"NineWriters",
     "KELPRS IDENTITY 1\ntitle=T\n" +
         [] {
             std::string w;
             for (int i = 0; i < 9; ++i) w += "writer=w\n";
             return w;
         }(),
     "line 11: one writer too many; the credits name at most 8"},
    {"ThreeContributors",
     "KELPRS IDENTITY 1\ntitle=T\ncontributor=a\ncontributor=b\ncontributor=c\n",
     "line 5: one contributor too many; the credits name at most 2"},
    {"TitleTwice", "KELPRS IDENTITY 1\ntitle=T\ntitle=U\n", "line 3: title is given twice"},
    {"NumberNotANumber", "KELPRS IDENTITY 1\nnumber=12a\ntitle=T\n",
     "line 2: number must be a whole number from 1 to 99999"},
    {"NotAKeyValueLine", "KELPRS IDENTITY 1\ntitle=T\njust words\n",
     "line 3: not a key=value line"},
    {"TooLarge", "KELPRS IDENTITY 1\n" + std::string(2100, '#') + "\n",
     "holds 2119 bytes; an identity file holds at most 2048"},
};

class BrokenIdentity : public ::testing::TestWithParam<Broken> {};

// Widths count characters, and a colour code takes none. A title of "|F" plus 48 characters fits
// exactly. "Tide |x13" has its bar at character 6. The artists 11 + 3 + 14 = 28 are over 26.
// TooLarge is 18 header bytes + 2100 + 1 = 2119, over 2048.
TEST_P(BrokenIdentity, IsPassedOverWithTheReason) {
    const IdentityFile file = parse_identity(GetParam().bytes);
    EXPECT_TRUE(file.present);
    EXPECT_FALSE(file.identity);
    ASSERT_FALSE(file.problems.empty());
    // Only the first problem is pinned; later problems may follow in the list.
    EXPECT_EQ(file.problems.front(), GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenIdentity, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

// Each text is at its own maximum width. The two artists with " / " between them come to 11 + 3 +
// 12 = 26. The writers are at 18 and 17, the limits for first and second place.
TEST(Identity, TextsAtTheirWidthsFit) {
    Identity id;
    id.title = "|F" + std::string(48, 'T');
    id.subtitle = std::string(31, 's');
    id.magazine = std::string(38, 'm');
    id.editor = std::string(27, 'e');
    id.artists = {std::string(11, 'a'), std::string(12, 'b')};
    id.writers = {std::string(18, 'w'), std::string(17, 'x')};
    id.contributors = {std::string(16, 'c'), std::string(19, 'd')};
    EXPECT_EQ(identity_problems(id), std::vector<std::string>{});
    // Writing the identity and parsing it back must still give an identity.
    EXPECT_TRUE(parse_identity(identity_bytes(id)).identity);
}

}  // namespace
}  // namespace kelprs
