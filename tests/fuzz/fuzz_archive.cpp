// Fuzz target: the reader of issue archives (read_issue_archive on bytes in memory, for the whole
// issue and for its identity alone), through libarchive's .zip reader. Besides the sanitizers it
// checks that what an accepted archive gives is an issue as the reader takes it: KELPRS.TBL
// among the files, every name one of the issue's (KELPRS.TBL, .DAT, .BIN, .IDN, galNN/NN.png)
// and none twice, no file past the limit of one and all of them within the limit of all, no
// more pictures to a show than it takes, and that a refused archive gives nothing; and that the
// identity alone is read from every archive whose whole issue is read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "src/issue/archive.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

using namespace kelprs;
using fuzz::require;

bool known_name(std::string_view name) {
    for (const char* file : {"KELPRS.TBL", "KELPRS.DAT", "KELPRS.BIN", "KELPRS.IDN"})
        if (name == file) return true;
    // galNN/NN.png, the shows 01-03 and pictures from 01.
    return name.size() == 12 && name.substr(0, 4) == "gal0" && name[4] >= '1' && name[4] <= '3' &&
           name[5] == '/' && name[6] >= '0' && name[6] <= '9' && name[7] >= '0' && name[7] <= '9' &&
           name.substr(6, 2) != "00" && name.substr(8) == ".png";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ArchiveIssue whole = read_issue_archive(bytes, ArchivePart::whole);
    if (!whole.ok()) {
        require(whole.files.empty(), "a refused archive gives files");
        return 0;
    }
    require(whole.file("KELPRS.TBL") != nullptr, "an accepted archive holds no table");
    std::set<std::string> names;
    std::uint64_t total = 0;
    int pictures[3] = {0, 0, 0};
    for (const ArchiveFile& f : whole.files) {
        require(known_name(f.name), "a file of an accepted archive has a name of its own");
        require(names.insert(f.name).second, "a name is given twice");
        require(f.bytes.size() <= kArchiveMaxFileBytes, "a file is past the limit of one");
        total += f.bytes.size();
        if (f.name[0] == 'g') ++pictures[f.name[4] - '1'];
    }
    require(total <= kArchiveMaxTotalBytes, "the files are past the limit of all");
    for (int count : pictures)
        require(count <= static_cast<int>(kArchiveMaxShowPictures), "too many pictures to a show");

    const ArchiveIssue identity = read_issue_archive(bytes, ArchivePart::identity);
    require(identity.ok(), "the identity alone is refused where the whole issue is not");
    require(identity.files.size() <= 1, "more than the identity is read for it");
    if (const std::string* id = whole.file("KELPRS.IDN"))
        require(identity.file("KELPRS.IDN") && *identity.file("KELPRS.IDN") == *id,
                "the identity alone differs from the whole issue's");
    return 0;
}
