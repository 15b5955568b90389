// The parts of an issue source beside its sections: the identity (the texts of its header
// and credits) and the pictures of its three shows.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "kelissue/problems.hpp"
#include "src/issue/identity.hpp"

namespace kelissue {

// Where a value or table of the manifest `file` stands, "file:line:column", as problems name it.
std::string at_node(const std::string& file, const toml::node& node);

inline constexpr std::size_t kShowCount = 3;
inline constexpr std::size_t kMaxShowPictures = 99;
// A picture file larger than this is refused before it is read (a 320x200 picture of 256
// colours is some tens of kilobytes).
inline constexpr std::size_t kMaxShowPictureBytes = 8u << 20;

// The bytes of each show's pictures, in the order the source lists them; a show without any
// keeps the installed pictures.
using ShowPictures = std::array<std::vector<std::string>, kShowCount>;

// The keys of the manifest's top level that these parts take.
inline constexpr std::array<std::string_view, 8> kIdentityAndShowKeys = {
    "title", "subtitle", "magazine", "number", "credits", "show1", "show2", "show3"};

// One text of a source (UTF-8) as code page 437, with the stand-ins of build and their warnings;
// nullopt after reporting characters it cannot hold. `what` names the text in problems.
std::optional<std::string> source_text(std::string_view utf8, const std::string& what,
                                       const std::string& where, bool strict, Problems& problems);

// The identity that the manifest's title, subtitle, magazine, number and [credits] give, checked
// against the columns of its screens; nullopt when it names none or after a problem. Without
// `number`, the digits after the title's last '#' are the number.
std::optional<kelprs::Identity> read_identity_source(const toml::table& root,
                                                     const std::string& file, bool strict,
                                                     Problems& problems);

// The number that a title gives: the digits after the last '#' of its printed text.
std::optional<unsigned> number_in_title(std::string_view title);

// The pictures that show1, show2 and show3 name: PNG files of the source folder, confined as its
// articles are, each decoded once to be sure that the show can show it.
class SourceFolder;
ShowPictures read_show_pictures(const toml::table& root, const SourceFolder& folder,
                                Problems& problems);

// The name of picture `index` (from 0) of a show in the issue folder: "01.png", "02.png"... so
// that the show, which goes by name, keeps the source's order.
std::string show_picture_name(std::size_t index);

}  // namespace kelissue
