// Fuzz target: an issue's own background picture, KELPRS.BIN, with or without the SAUCE record
// behind it, as the reader reads it at start and as kelissue list describes it. Besides the
// sanitizers it checks that a picture is taken only when its cells are the file's first 4000
// bytes, that every SAUCE text stays within its field, and that the list's line about it reaches
// the terminal as text.
#include <algorithm>
#include <clocale>
#include <cstdint>
#include <sstream>
#include <string_view>

#include "kelissue/printable_lines.hpp"
#include "kelissue/tool.hpp"
#include "src/issue/background.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using kelprs::fuzz::require;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_CTYPE, "C.UTF-8");  // kelissue prints the characters of its locale
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const kelprs::Background picture = kelprs::parse_background(bytes);
    require(picture.present, "a file that is there is not present");
    require(picture.ok == picture.problem.empty(), "a picture both taken and refused, or neither");
    if (picture.ok) {
        require(size >= kelprs::kBackgroundBytes && size <= kelprs::kBackgroundFileMax,
                "a picture of a size no picture has");
        require(std::equal(picture.cells.begin(), picture.cells.end(), data),
                "the cells are not the file's first 4000 bytes");
    }
    if (picture.sauce) {
        const kelprs::SauceRecord& s = *picture.sauce;
        require(s.title.size() <= 35 && s.author.size() <= 20 && s.group.size() <= 20 &&
                    s.date.size() <= 8 && s.comments.size() <= 255,
                "a SAUCE text beyond its field");
        for (const auto& comment : s.comments) require(comment.size() <= 64, "a long comment");
    }
    std::ostringstream shown;
    {
        kelissue::PrintableLines lines(shown, false);
        std::ostream out(&lines);
        out << kelissue::picture_summary(picture);
    }
    require(kelprs::fuzz::shows_as_text(shown.str()), "the picture's line holds a control");
    return 0;
}
