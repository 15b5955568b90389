// Finding the installed companions from the running program's own place.
#include "src/companions.hpp"

#include <system_error>

namespace kelprs {

namespace fs = std::filesystem;

// Reads the /proc/self/exe link (Linux). When the link cannot be read, "." is used, so later paths
// resolve from the current folder.
fs::path own_folder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path(".") : self.parent_path();
}

CompanionSources own_companion_sources() {
    const fs::path here = own_folder();
    std::error_code ec;
    // A build folder that is missing sets ec and compares unequal, so an installed program takes
    // the installed layout.
    if (fs::equivalent(here, KELPRS_COMPANIONS_BUILD_DIR, ec)) {
        return {fs::path(KELPRS_COMPANIONS_BUILD_DIR) / "companions",
                fs::path(KELPRS_COMPANIONS_SOURCE_DIR) / "companions/font" / kSpecialFontName,
                fs::path(KELPRS_COMPANIONS_SOURCE_DIR) / "companions/pictures"};
    }
    const fs::path data = here / KELPRS_DATA_FROM_BIN;
    return {here / KELPRS_LIBEXEC_FROM_BIN, data / kSpecialFontName, data / "pictures"};
}

}  // namespace kelprs
