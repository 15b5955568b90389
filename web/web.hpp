// The web edition: an issue as a folder of static pages that look and work like the reader.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

namespace kelprs::web {

struct PublishOptions {
    // The address the site will be served from, ending in "/" (empty: not known). Pages then
    // name their own address and that of the share picture in full, as share previews need.
    std::string url;
};

// Publishes the issue in folder `issue` into `site` (a new or empty folder, or an earlier site,
// replaced whole); reads only files that lie inside the issue folder. Returns the exit status,
// with the result on `out` and what stopped it on `err`. Messages name the issue's files as they
// are: `out` and `err` are to show them safely (kelissue's own streams pass every line through
// printable()).
int publish(const std::filesystem::path& issue, const std::filesystem::path& site,
            const PublishOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kelprs::web
