// kelissue: writes the issue files of the KEL Report reader from an issue source folder, and
// checks, lists, extracts and publishes existing ones on the web.
#include <algorithm>
#include <clocale>
#include <exception>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "base/safe_text.hpp"
#include "kelissue/companions.hpp"
#include "kelissue/printable_lines.hpp"
#include "kelissue/tool.hpp"
#include "src/command_line.hpp"
#include "web/web.hpp"

// Parses the command line, runs the one chosen subcommand and turns the result into the exit
// status: the subcommand's own status, 2 for a bad command line, and 1 for an exception or a
// failed issue lookup.
int main(int argc, char** argv) {
    // The locale says which characters the terminal prints; everything else in a message is
    // shown as \xHH.
    std::setlocale(LC_CTYPE, "");
    // Messages to both terminals pass through PrintableLines stream buffers. out and err are the
    // streams that every subcommand writes to.
    kelissue::PrintableLines out_lines(std::cout, false), err_lines(std::cerr, true);
    std::ostream out(&out_lines), err(&err_lines);
    try {
        CLI::App app{
            "kelissue - writes and inspects the issue files of the KEL Report reader\n"
            "(KELPRS.TBL, the section table, and KELPRS.DAT, the article text)",
            "kelissue"};
        kelprs::wrap_help(app);
        // Exactly one subcommand must be given.
        app.require_subcommand(1);
        app.set_version_flag("-V,--version", std::string("kelissue ") + KELPRS_VERSION,
                             "Print the version and exit");

        // source and dir are shared by several subcommands, but each run fills them for only one.
        // The default "." applies only where the folder is optional: build's -o, check and list.
        std::string source, dir = ".";
        // build and preview bind their --wrap and --strict flags to the same BuildOptions fields.
        kelissue::BuildOptions options;
        bool force = false;

        auto* build = app.add_subcommand(
            "build",
            "Build KELPRS.TBL and KELPRS.DAT from an issue source folder (issue.toml and UTF-8 "
            "article files). Nothing is written unless the whole issue fits the format.");
        build->add_option("SOURCE", source, "Issue source folder, or its manifest file")
            ->required();
        build->add_option("-o,--output", dir, "Folder to write the issue files into (default: .)");
        build->add_flag("--wrap", options.wrap, "Break lines longer than 79 characters at spaces");
        build->add_flag(
            "--strict", options.strict,
            "Refuse the plain-text stand-ins (\"\" for curly quotes, - for dashes, EUR for the "
            "euro sign...) that are otherwise written with a warning");

        auto* check = app.add_subcommand(
            "check", "Check an issue against everything the reader relies on; exit 1 on problems");
        check->add_option("DIR", dir,
                          "Folder holding KELPRS.TBL and KELPRS.DAT, or the issue's .zip archive "
                          "(default: .)");

        auto* list = app.add_subcommand("list", "Print an issue's table of contents");
        list->add_option("DIR", dir,
                         "Folder holding KELPRS.TBL and KELPRS.DAT, or the issue's .zip archive "
                         "(default: .)");

        auto* extract = app.add_subcommand(
            "extract", "Write the source folder of an issue; building it gives the same files");
        extract->add_option("DIR", dir, "Folder holding KELPRS.TBL and KELPRS.DAT")->required();
        extract->add_option("SOURCE", source, "Issue source folder to create")->required();
        extract->add_flag("--force", force, "Overwrite an existing issue.toml in SOURCE");

        std::string site;
        kelprs::web::PublishOptions web_options;
        auto* web = app.add_subcommand(
            "web",
            "Write the web edition of an issue: a folder of static pages that look and work like "
            "the reader (section and article menus, every article, credits, help, picture shows)");
        web->add_option("ISSUE_DIR", dir,
                        "Folder holding KELPRS.TBL and KELPRS.DAT, or the issue's .zip archive")
            ->required();
        web->add_option("-o,--output", site,
                        "Site folder to write (new, empty, or an earlier site, replaced whole)")
            ->required();
        // In CLI11 a validator accepts a value when it returns an empty string. Any other string
        // is the description of what was expected.
        web->add_option("--url", web_options.url,
                        "The address the site will be served from (http:// or https://), for "
                        "the addresses that share previews need in full")
            ->check([](const std::string& url) -> std::string {
                if (!url.starts_with("http://") && !url.starts_with("https://"))
                    return "an address that begins with http:// or https://";
                // Every byte below 0x21 is refused, which covers the space and control characters,
                // along with quotes, angle brackets, backslash and backtick. Bytes from 0x80
                // upward pass because of the unsigned compare.
                if (url.find_first_of(" \"<>\\`") != std::string::npos ||
                    std::any_of(url.begin(), url.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0x21; }))
                    return "an address without spaces, quotes or control characters";
                return {};
            });

        auto* preview = app.add_subcommand(
            "preview",
            "Build an issue source into a temporary folder with the companion programs, read it "
            "in the reader in this terminal, and remove the folder when the reader ends");
        preview->add_option("SOURCE", source, "Issue source folder, or its manifest file")
            ->required();
        preview->add_flag("--wrap", options.wrap,
                          "Break lines longer than 79 characters at spaces");
        preview->add_flag(
            "--strict", options.strict,
            "Refuse the plain-text stand-ins (\"\" for curly quotes, - for dashes, EUR for the "
            "euro sign...) that are otherwise written with a warning");

        auto* install = app.add_subcommand(
            "install",
            "Put the companion programs (the picture shows, the font loader and reset), the "
            "special font and the shows' pictures into an issue folder, from where kelissue is "
            "installed. Only kelissue's own files are replaced.");
        install->add_option("ISSUE_DIR", dir, "Issue folder (made when missing)")->required();

        // The first word that is not an option names the subcommand; any other word there is
        // named as what it is, rather than reported as a subcommand missing.
        for (int i = 1; i < argc; ++i) {
            const std::string word = argv[i];
            // Words starting with '-' are options, such as --help or -V, and are skipped.
            if (word.starts_with('-')) continue;
            std::string names;
            bool known = false;
            // An empty filter lists all subcommands. The names are gathered for the message, and
            // check_name tests the word against each one.
            for (const CLI::App* sub : app.get_subcommands({})) {
                names += (names.empty() ? "" : ", ") + sub->get_name();
                known = known || sub->check_name(word);
            }
            if (!known) {
                std::cerr << "kelissue: '" << kelprs::printable(word)
                          << "' is no subcommand; the subcommands are " << names
                          << " (see kelissue --help)\n";
                // Status 2, the same as any other bad command line. The word goes through
                // kelprs::printable so its bytes show safely.
                return 2;
            }
            // Only the first non-option word is checked; later words are left to CLI11.
            break;
        }
        try {
            app.parse(argc, argv);
        } catch (const CLI::Success& e) {
            // app.exit prints the help or version text and returns the status CLI11 gives a
            // success.
            return app.exit(e);  // --help, --version
        } catch (const CLI::ParseError& e) {
            // One line naming what was wrong, and the status of a bad command line.
            err << "kelissue: " << e.what() << " (see kelissue --help)\n";
            return 2;
        }
        // After parsing, exactly one subcommand tests true, so at most one branch runs.
        if (*build) return kelissue::run_build(source, dir, options, out, err);
        if (*check) return kelissue::run_check(dir, out, err);
        if (*list) return kelissue::run_list(dir, out, err);
        if (*web) {
            // A non-empty address without a final slash gets one, so addresses built from it can
            // be appended directly.
            if (!web_options.url.empty() && !web_options.url.ends_with('/')) web_options.url += '/';
            // issue_at resolves a folder or a .zip archive. A non-empty problem means there is no
            // usable issue, and shown is how the input is named in the message.
            const kelissue::IssueAt at = kelissue::issue_at(dir);
            if (!at.problem.empty()) {
                err << "kelissue: " << at.shown << ": " << at.problem << '\n';
                return 1;
            }
            return kelprs::web::publish(at.folder, site, web_options, out, err);
        }
        // preview writes only to err; the build and install output it triggers is kept out of out.
        if (*preview) return kelissue::run_preview(source, options, err);
        if (*install)
            return kelissue::install_companions(dir, kelissue::own_companion_sources(), out, err);
        if (*extract) return kelissue::run_extract(dir, source, force, out, err);
        // Only reached if no branch above matched.
        return 1;
    } catch (const std::exception& e) {
        err << "kelissue: " << e.what() << '\n';
        return 1;
    }
}
