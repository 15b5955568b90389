// A private OpenSSH server serving an issue as docs/kelprs-sshd.conf says: Debian's sshd on
// 127.0.0.1 and a free high port, with its own configuration, host key, client key and known
// hosts in a scratch folder, so that nothing of the machine's own SSH set-up is read or changed.
//
// As root (as in CI) each reading account of the recipe is a dedicated unprivileged account
// made for the server's lifetime and removed with it; the issue folder is owned by root and
// read-only for it, as on a real host. Without root, sshd runs as the current user and serves
// that user's own account instead (sshd can only log in its own user then).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/process.hpp"

namespace kelprs::serving {

namespace fs = std::filesystem;

// The recipe's names, which the server puts its own in place of.
inline constexpr const char* kRecipeReader = "kelread";
inline constexpr const char* kRecipeBbsReader = "kelbbs";
inline constexpr const char* kRecipeProgram = "/usr/bin/kelprs";
inline constexpr const char* kRecipeIssue = "/srv/kelprs/issue";

// Why an OpenSSH server cannot run here, or nullopt when it can.
std::optional<std::string> sshd_unavailable();

struct SshServerOptions {
    fs::path program;  // the kelprs binary to serve (copied into the scratch folder)
    // Fills the issue folder before it is made read-only (the folder exists and is empty).
    std::function<void(const fs::path&)> fill_issue;
    // Lines added to the server's own settings, before the recipe (for example MaxStartups).
    std::vector<std::string> extra_settings;
};

class SshServer {
  public:
    // Makes the scratch folder, keys, accounts and configuration and starts sshd; throws
    // std::runtime_error with sshd's log when it does not come up.
    explicit SshServer(SshServerOptions options);
    // Ends every process of the reading accounts, stops sshd, removes the accounts and the
    // scratch folder.
    ~SshServer();
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    int port() const { return port_; }
    // The listening sshd, parent of one process per connection.
    pid_t sshd_pid() const { return sshd_.pid(); }
    const fs::path& issue() const { return issue_; }
    const fs::path& scratch() const { return scratch_; }
    // The login names standing for the recipe's kelread and kelbbs.
    const std::string& reader() const { return reader_; }
    const std::string& bbs_reader() const { return bbs_reader_; }
    // ssh's command line logging in as `account` with a terminal (-tt), plus `extra` options.
    std::vector<std::string> client_argv(const std::string& account,
                                         const std::vector<std::string>& extra = {}) const;
    // The server's effective settings for a login of `account` (sshd -T).
    std::string effective_settings(const std::string& account) const;
    // Processes that belong to the logins: those of the reading accounts (as root), or those
    // whose working folder is the issue folder.
    std::vector<pid_t> login_processes() const;
    std::string log() const;

  private:
    void make_account(const std::string& name);
    void start();
    void stop();

    SshServerOptions options_;
    fs::path scratch_, issue_, config_;
    std::string reader_, bbs_reader_;
    std::vector<std::string> made_accounts_;
    bool made_privsep_dir_ = false;
    int port_ = 0;
    Process sshd_;
};

}  // namespace kelprs::serving
