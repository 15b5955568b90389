// The places of the screens' parts, worked out from the texts drawn there at compile time.
#include "src/screen/layout.hpp"

#include <array>

#include "console/backend.hpp"

namespace kelprs {
namespace {

// The characters a marked-up text prints, as the colour-code printer writes them.
struct PrintedText {
    std::array<char, kScreenCols> chars{};
    int size = 0;
    constexpr std::string_view view() const {
        return {chars.data(), static_cast<std::size_t>(size)};
    }
};

constexpr PrintedText printed_text(std::string_view s) {
    PrintedText out;
    s = up_to_zero(s);
    for (std::size_t i = 0; i < s.size() && out.size < kScreenCols;) {
        if (s[i] == '|') {
            i += 2;
        } else {
            out.chars[static_cast<std::size_t>(out.size++)] = s[i++];
        }
    }
    return out;
}

// The cells a whole header text covers.
constexpr ScreenSpan text_span(const PlacedText& t) {
    return {t.y, t.x, t.x + marked_up_width(t.text) - 1};
}

// The cells of one word of a header text; empty when the text does not hold it.
constexpr ScreenSpan word_span(const PlacedText& t, std::string_view word) {
    const std::size_t at = printed_text(t.text).view().find(word);
    if (at == std::string_view::npos) return {t.y, 1, 0};
    const int first = t.x + static_cast<int>(at);
    return {t.y, first, first + static_cast<int>(word.size()) - 1};
}

constexpr const PlacedText& kCreditsKey = kHeaderTexts[2];
constexpr const PlacedText& kHelpKey = kHeaderTexts[3];
constexpr const PlacedText& kShowKeys = kHeaderTexts[4];

// F1 and F2 first: they act everywhere, the shows' keys only in the section menu.
constexpr KeySpan kHeaderKeys[] = {
    {kExtendedKey | scan::F1, text_span(kCreditsKey)},
    {kExtendedKey | scan::F2, text_span(kHelpKey)},
    {kExtendedKey | scan::F3, word_span(kShowKeys, "F3")},
    {kExtendedKey | scan::F4, word_span(kShowKeys, "F4")},
    {kExtendedKey | scan::F5, word_span(kShowKeys, "F5")},
};
static_assert(word_span(kCreditsKey, "F1") == ScreenSpan{2, 1, 2}, "F1 begins its text");
static_assert(word_span(kHelpKey, "F2").first == kHelpKey.x, "F2 begins its text");
static_assert(kHeaderKeys[2].span.first == kShowKeys.x && kHeaderKeys[4].span.last > 0,
              "the shows' keys are named in their text");

constexpr ScreenSpan kInitials = word_span(kHeaderTexts[0], "KEL");
static_assert(kInitials.last == kInitials.first + 2, "the masthead names the magazine's initials");

}  // namespace

ScreenSpan masthead_initials() {
    return kInitials;
}

std::span<const KeySpan> header_keys(KeyLevel level) {
    const std::span<const KeySpan> all(kHeaderKeys);
    return level == KeyLevel::section_menu ? all : all.first(2);
}

std::optional<int> header_key_at(KeyLevel level, ScreenPos at) {
    for (const KeySpan& k : header_keys(level))
        if (k.span.contains(at)) return k.key;
    return std::nullopt;
}

ScreenSpan title_span(std::string_view msg) {
    return {kTitleRow, 2, 1 + marked_up_width(msg)};
}

}  // namespace kelprs
