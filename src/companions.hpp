// Where the installed companion programs are: the picture shows, the special-font loader and the
// font reset, with the special font and the pictures of the shows. kelissue install copies them
// into an issue folder; the reader lends them to an issue it reads out of an archive.
#pragma once

#include <array>
#include <filesystem>

#include "src/kelprs.hpp"

namespace kelprs {

struct CompanionSources {
    std::filesystem::path programs;  // kelfst, kelrst, kelgal
    std::filesystem::path font;      // the special font file
    std::filesystem::path pictures;  // gal01/ gal02/ gal03/ with the PNG pictures
};

// The special font's name in an issue folder, where the font loader and the font reset look for
// it beside themselves.
inline constexpr const char* kSpecialFontName = "kelprs.psf";

// Each companion and the name of its program where it is installed.
struct InstalledProgram {
    Auxiliary which;
    const char* installed;
};
inline constexpr std::array<InstalledProgram, 5> kInstalledPrograms = {
    {{Auxiliary::fst, "kelfst"},
     {Auxiliary::rst, "kelrst"},
     {Auxiliary::gal01, "kelgal"},
     {Auxiliary::gal02, "kelgal"},
     {Auxiliary::gal03, "kelgal"}}};
inline constexpr std::array<Auxiliary, 3> kShows = {Auxiliary::gal01, Auxiliary::gal02,
                                                    Auxiliary::gal03};

// The folder of the running program (the reader and kelissue are installed side by side).
std::filesystem::path own_folder();

// The companions of this program: in the build folder it was built in when it runs from there,
// otherwise in the installed folders relative to its own (bin/ -> libexec/kelprs/,
// share/kelprs/).
CompanionSources own_companion_sources();

}  // namespace kelprs
