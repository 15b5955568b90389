// kelissue preview: an issue source built into a private temporary folder with the companion
// programs, read in the reader in this terminal, and the folder removed when the reader ends.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>

#include <unistd.h>

#include "base/private_folder.hpp"
#include "base/process.hpp"
#include "base/signals.hpp"
#include "kelissue/companions.hpp"
#include "kelissue/tool.hpp"

namespace kelissue {

namespace {

namespace fs = std::filesystem;

// The reader's status as the shell gives it ($?), or -1 when it could not be started. SIGTERM
// and SIGHUP that reach kelissue are passed on to the reader, so that it restores the terminal
// and ends, and the folder is still removed after it; the keyboard's signals reach the reader
// from the terminal itself and are ignored here meanwhile.
int run_reader(const fs::path& reader, const fs::path& folder) {
    kelprs::SpawnRequest request;
    request.argv = {reader.string()};
    request.cwd = folder;
    const kelprs::InterruptsIgnored keyboard;
    kelprs::Process running = kelprs::Process::spawn(request);
    if (!running) return -1;
    // The reader ends a picture show it runs before it ends itself, which takes a while.
    kelprs::WaitRules rules;
    rules.grace = std::chrono::seconds(10);
    return running.wait(rules).status;
}

}  // namespace

int run_preview(const fs::path& source, const BuildOptions& options, std::ostream& err) {
    const fs::path here = own_folder();
    const fs::path reader = here / "kelprs";
    if (::access(reader.c_str(), X_OK) != 0) {
        err << "kelissue: cannot find the reader: " << reader.string()
            << " is not there or cannot be run\n";
        return 1;
    }
    // From here on an ending signal is noted rather than ending kelissue at once: the folder is
    // removed whenever it comes.
    kelprs::install_signal_handlers();
    try {
        const kelprs::PrivateFolder folder("kelissue-preview-");
        // The build reports problems and warnings as `build` does; its closing line would name a
        // folder that the user never sees, so it is left out.
        // The folder is private and goes with the reader: nothing in it needs to reach the disk.
        BuildOptions private_build = options;
        private_build.flush = kelprs::Flush::not_needed;
        std::ostringstream built;
        if (const int status = run_build(source, folder.path(), private_build, built, err);
            status != 0) {
            return status;
        }
        std::ostringstream installed;
        if (install_companions(folder.path(), own_companion_sources(), installed, err,
                               kelprs::Flush::not_needed) != 0) {
            err << "kelissue: warning: the picture shows and the special font will not run\n";
        }
        if (const int sig = kelprs::pending_exit_signal()) return 128 + sig;
        const int status = run_reader(reader, folder.path());
        if (status < 0) {
            err << "kelissue: cannot start the reader " << reader.string() << '\n';
            return 1;
        }
        return status;
    } catch (const std::exception& e) {
        err << "kelissue: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace kelissue
