// Resolving the paths of a source inside its folder.
#include "kelissue/source_path.hpp"

#include <algorithm>

namespace kelissue {

namespace fs = std::filesystem;

namespace {

std::string quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// Whether `path` is `folder` or lies below it; both resolved.
bool inside(const fs::path& folder, const fs::path& path) {
    // Components are compared, not characters. With folder /a/b, both /a/b/c and /a/b itself are
    // inside, but /a/bc is not, because "bc" differs from "b".
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first ==
           folder.end();
}

}  // namespace

std::string absolute_path_problem(std::string_view named) {
    return quoted(named) +
           " is an absolute path; the files of an issue lie inside its source folder";
}

std::string outside_problem(std::string_view named) {
    return quoted(named) + " lies outside the source folder";
}

SourcePath resolve_in_source(const fs::path& base, std::string_view named) {
    SourcePath out;
    const fs::path written(named);
    if (named.empty()) {
        out.problem = "is empty";
        return out;
    }
    if (written.is_absolute()) {
        out.problem = absolute_path_problem(named);
        return out;
    }
    std::error_code ec;
    // weakly_canonical resolves the links of the part of the path that exists, so a name may lead
    // to a file that is not there yet. An empty base is taken as the current folder.
    const fs::path folder = fs::weakly_canonical(base.empty() ? fs::path(".") : base, ec);
    if (ec) {
        out.problem = "the source folder " + base.string() + " cannot be resolved: " + ec.message();
        return out;
    }
    const fs::path real = fs::weakly_canonical(folder / written, ec);
    if (ec) {
        out.problem = quoted(named) + " cannot be resolved: " + ec.message();
        return out;
    }
    // The resolved path decides whether a name is refused; the lexical path only chooses the
    // message. "../x.txt" is outside even lexically, while "link/x" is inside lexically but
    // resolves elsewhere, so it escaped through a symbolic link.
    if (!inside(folder, real)) {
        const fs::path plain = (folder / written).lexically_normal();
        if (!inside(folder, plain)) {
            out.problem = outside_problem(named);
        } else {
            out.problem = quoted(named) + " leads outside the source folder through a symbolic " +
                          "link (to " + real.string() + ")";
        }
        return out;
    }
    out.path = real;
    return out;
}

}  // namespace kelissue
