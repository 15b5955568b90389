// Reading the start-up answers from the configuration file.
#include "src/settings.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <toml++/toml.h>

#include "base/posix_fd.hpp"
#include "base/safe_text.hpp"

namespace kelprs {

// The variable counts only when its value starts with '/', so an unset, empty or relative value
// falls back to HOME. For example, with XDG_CONFIG_HOME unset and HOME=/home/u, configuration_path
// gives "/home/u/.config/kelprs/config.toml". When neither variable holds an absolute path the
// result is "", which read_configuration takes as no file at all.
std::string xdg_file(const char* variable, const char* fallback, const char* name) {
    const char* base = std::getenv(variable);
    if (base != nullptr && base[0] == '/') return std::string(base) + "/kelprs/" + name;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/" + fallback + "/kelprs/" + name;
    return {};
}

std::string configuration_path() {
    return xdg_file("XDG_CONFIG_HOME", ".config", "config.toml");
}

std::vector<std::string> read_configuration_text(std::string_view text, const std::string& path,
                                                 StartAnswers& into) {
    std::vector<std::string> warnings;
    const std::string file = printable(path);
    toml::table root;
    try {
        // The path is passed as the source name so that error positions refer to the file. A
        // syntax error throws, and the whole file is then skipped with a single warning.
        root = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        warnings.push_back(file + ":" + std::to_string(e.source().begin.line) + ": " +
                           printable(e.description()) + "; the file is passed over");
        return warnings;
    }
    // Each top-level key is checked on its own, so a bad or unknown key warns and the keys after
    // it are still read.
    for (auto&& [key, value] : root) {
        // A name of its own, as a lambda can capture it (clang before 16 takes no binding).
        const toml::node& node = value;
        const std::string at = file + ":" + std::to_string(node.source().begin.line) + ": ";
        const std::string_view name = key.str();
        // A yes or no: the words of the command line, or a boolean.
        auto yes_no = [&node](std::optional<std::uint8_t>& answer) {
            if (const auto* b = node.as_boolean()) {
                answer = b->get() ? 1 : 0;
                return true;
            }
            const auto* s = node.as_string();
            answer = s ? yes_or_no(s->get()) : std::nullopt;
            return answer.has_value();
        };
        std::optional<std::uint8_t> flag;
        if (name == "font" || name == "show") {
            if (!yes_no(flag)) {
                warnings.push_back(at + std::string(name) +
                                   " takes \"yes\" or \"no\"; the question is asked");
                continue;
            }
            auto& answer = name == "font" ? into.font : into.show;
            // Only an answer that is still unset is filled, so an answer already in `into`, such
            // as one from the command line, takes precedence over the file.
            if (!answer) answer = flag;
        } else if (name == "colours") {
            const auto* s = node.as_string();
            const auto colours = s ? colours_of(s->get()) : std::nullopt;
            if (!colours) {
                warnings.push_back(at +
                                   "colours takes \"default\", or \"FG,BG\" with a text colour "
                                   "0-15 and a background colour 0-7; the questions are asked");
                continue;
            }
            if (!into.colours) into.colours = colours;
        } else {
            warnings.push_back(at + "unknown key \"" + printable(name) +
                               "\" (the file takes font, colours and show)");
        }
    }
    return warnings;
}

void read_configuration(StartAnswers& into) {
    const std::string path = configuration_path();
    if (path.empty()) return;
    // Reading stops at 64 KiB and accepts only a regular file; either limit is reported as a read
    // failure.
    const FileBytes got =
        read_whole_file(path.c_str(), {.max_size = kMaxConfigurationFile, .regular_only = true});
    // Only a file that does not exist is ignored silently. Every other failure to open or read
    // gives a warning.
    if (got.failure == ReadFailure::open && got.error == ENOENT) return;
    std::vector<std::string> warnings;
    if (!got) {
        warnings.push_back(printable(path) + ": cannot be read (" +
                           (got.failure == ReadFailure::too_large
                                ? std::string("larger than 64 KiB")
                            : got.error != 0 ? std::string(std::strerror(got.error))
                                             : std::string("not a regular file")) +
                           "); the questions are asked");
    } else {
        warnings = read_configuration_text(
            std::string_view(reinterpret_cast<const char*>(got.bytes.data()), got.bytes.size()),
            path, into);
    }
    // Warnings are printed only after the whole file has been handled, one line each on standard
    // error.
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "kelprs: warning: %s\n", warning.c_str());
}

}  // namespace kelprs
