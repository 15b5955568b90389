// The issue's texts on the header bar and the credits screen: those of its own identity
// (KELPRS.IDN) where it brings one, otherwise the texts built into the reader, which belong to
// the issue the reader was first made for.
#include <array>
#include <string_view>

#include "src/screen/layout.hpp"
#include "src/screen/screen.hpp"
#include "src/screen/screen_text.hpp"

namespace kelprs {

std::optional<Identity> issue_identity;

namespace {

struct BuiltinTexts {
    std::string_view title, subtitle, magazine, editor;
    std::array<std::string_view, 2> artists;
    std::array<std::string_view, 8> writers;
    std::array<std::string_view, 2> contributors;
};

constexpr BuiltinTexts kBuiltin = {
    .title = kHeaderTexts[0].text,
    .subtitle = kHeaderTexts[1].text,
    .magazine = "Kelvarion",
    .editor = "Quillwhistle",
    .artists = {"Pixelmoth", "Ashgrove"},
    .writers = {"Brassfinch", "Lowtide", "Nettlebyte", "Cinderjack", "Mothlamp", "Rivetgull",
                "Saltmarsh", "Umbervane"},
    .contributors = {"Driftwood Kid", "Tinfoil Owl"},
};

constexpr bool builtin_fits() {
    bool fits = true;
    check_identity(kBuiltin, [&fits](const IdentityFaultAt&) { fits = false; });
    return fits;
}
static_assert(builtin_fits(), "a built-in text leaves the columns it has");

Identity builtin_identity() {
    Identity id;
    id.number = 12;
    id.title = kBuiltin.title;
    id.subtitle = kBuiltin.subtitle;
    id.magazine = kBuiltin.magazine;
    id.editor = kBuiltin.editor;
    id.artists.assign(kBuiltin.artists.begin(), kBuiltin.artists.end());
    id.writers.assign(kBuiltin.writers.begin(), kBuiltin.writers.end());
    id.contributors.assign(kBuiltin.contributors.begin(), kBuiltin.contributors.end());
    return id;
}

}  // namespace

const Identity& shown_identity() {
    static const Identity builtin = builtin_identity();
    return issue_identity ? *issue_identity : builtin;
}

std::string masthead(const Identity& id) {
    return printed_text(id.title);
}

}  // namespace kelprs
