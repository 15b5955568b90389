// What a stranger's terminal may send the reader and tell it: bytes that are no character of
// the locale, window sizes no screen has, a pasted megabyte, escape codes in the terminal's type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.hpp"
#include "tests/serving/cp437_screen.hpp"

namespace kelprs::e2e {
namespace {

using serving::cp437_shows;
using serving::reach_cp437_section_menu;

PtyOptions reader_with(const IssueDir& dir, const std::vector<std::string>& options) {
    PtyOptions opts = reader_options(dir.path());
    opts.argv.insert(opts.argv.end(), options.begin(), options.end());
    return opts;
}

// A terminal that sends code page 437 or Latin-1 bytes ("ä" is 0x84 in code page 437, 0xE4 in
// Latin-1) to a reader in a UTF-8 locale: the bytes are passed over, the key after them acts,
// and the reader lives on. Under --charset cp437 they are the letters they stand for.
class EightBitBytes : public ::testing::TestWithParam<bool> {};

TEST_P(EightBitBytes, PassedOverAndTheNextKeyActs) {
    const bool cp437 = GetParam();
    IssueDir dir;
    dir.write_tiny_issue();
    PtyTerminal t(reader_with(dir, cp437 ? std::vector<std::string>{"--charset", "cp437"}
                                         : std::vector<std::string>{}));
    if (cp437)
        ASSERT_TRUE(reach_cp437_section_menu(t)) << t.screen_dump();
    else
        ASSERT_TRUE(reach_section_menu(t));
    // Down moves the highlight to "Sports", whose article menu lists "Goal".
    for (std::string_view bytes : {"\x84\x94", "\xE4", "\xC3", "\x84"}) {
        t.write(bytes);
        ASSERT_TRUE(wait_keys_taken(t));
    }
    t.write("\x84\x94" + t.key_bytes(Key::Down));
    ASSERT_TRUE(wait_keys_taken(t));
    t.mark();
    t.press(Key::Enter);
    if (cp437)
        EXPECT_TRUE(t.wait_until(cp437_shows("Goal"))) << t.output_since_mark();
    else
        EXPECT_TRUE(t.wait_for_text("Goal")) << t.screen_dump();
    ASSERT_TRUE(t.running());
    t.write("\x1b\xE4\x1b");
    ASSERT_TRUE(wait_keys_taken(t));
    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
    EXPECT_TRUE(terminal_restored(t));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, EightBitBytes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Cp437" : "Utf8Locale"; });

}  // namespace
}  // namespace kelprs::e2e
