// A virtual PC for tests: QEMU booting a kernel and an initramfs, driven from outside through two
// sockets in a scratch folder: QMP (keys in as the keyboard sends them, the screen out as a
// screendump) and the guest's second serial port, where a helper inside the machine answers one
// line for each line sent. The guest's first serial port (the kernel's messages) goes to a file.
//
//     QemuOptions opts{.kernel = ..., .initrd = ..., .append = "...", .scratch = dir};
//     QemuMachine vm(opts);
//     if (!vm.ready()) GTEST_SKIP() << vm.why();
//     vm.send(Chord{"y"});
//     Screendump shot = vm.screendump(dir / "shot.ppm");
//     std::string state = vm.ask("state");
//
// KVM is used where /dev/kvm opens and a kernel boots on it; elsewhere (or when a KVM boot shows
// no sign of life in time) plain emulation. Every wait has a limit and reports a failure instead
// of hanging; the machine is ended when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/posix_fd.hpp"

namespace kelprs::test {

struct QemuOptions {
    std::filesystem::path kernel;
    std::filesystem::path initrd;
    std::string append;             // the kernel's command line
    std::filesystem::path scratch;  // sockets, the serial log, the screendumps
    std::string vga = "std";
    unsigned memory_mib = 256;
    // "kvm", "tcg", or empty: KVM where it works, else TCG.
    std::string accel;
    // Where the verdict "KVM does not boot this kernel here" is kept between machines, so
    // that only the first one waits for it; empty: not kept.
    std::filesystem::path kvm_verdict;
    // How long the guest may take from start to its helper's first line.
    std::chrono::seconds boot_limit{120};
    std::chrono::seconds kvm_boot_limit{15};
};

// A screendump: RGB pixels, top row first.
struct Screendump {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    bool empty() const { return rgb.empty(); }
    const std::uint8_t* pixel(int x, int y) const {
        return rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                             static_cast<std::size_t>(x)) *
                                3;
    }
};

// Reads a binary PPM (P6, 8 bits a channel); empty when the file is not one.
Screendump read_ppm(const std::filesystem::path& path);
// Writes one (for pictures made from screendumps).
bool write_ppm(const std::filesystem::path& path, const Screendump& dump);

// Keys pressed together, as QEMU's key codes ("ctrl", "c"; "ret", "esc", "f2", "shift", "a").
struct Chord {
    std::vector<std::string> keys;
    Chord(std::initializer_list<std::string> k) : keys(k) {}
};

class QemuMachine {
  public:
    explicit QemuMachine(QemuOptions options);
    ~QemuMachine();
    QemuMachine(const QemuMachine&) = delete;
    QemuMachine& operator=(const QemuMachine&) = delete;

    // True once the guest's helper has said its first line.
    bool ready() const { return ready_; }
    // True once QEMU ran and connected (the guest may still have failed to boot).
    bool started() const { return started_; }
    // Why the machine is not ready (or what last failed).
    const std::string& why() const { return why_; }
    // "kvm" or "tcg": what the machine runs on.
    const std::string& accel() const { return accel_; }
    // From the start of QEMU to the helper's first line.
    std::chrono::milliseconds boot_time() const { return boot_time_; }
    // The helper's first line ("READY" and whatever it adds).
    const std::string& greeting() const { return greeting_; }

    // One chord; false when QEMU refuses it.
    bool send(const Chord& chord);
    // Each character as the keyboard types it (letters, digits, space; Shift for capitals).
    bool type(std::string_view text);
    // The screen as QEMU draws it now; empty on failure (why() tells).
    Screendump screendump(const std::filesystem::path& file);
    // Sends a line to the guest's helper and returns its answer line; nullopt when none comes
    // within the limit.
    std::optional<std::string> ask(std::string_view line,
                                   std::chrono::milliseconds limit = std::chrono::seconds(30));
    // The kernel's messages so far (the first serial port).
    std::string serial_log() const;

  private:
    bool boot(const std::string& accel, std::chrono::seconds limit);
    void stop();
    std::optional<std::string> qmp(const std::string& command);
    std::optional<std::string> read_line(int fd, std::string& pending,
                                         std::chrono::milliseconds limit);

    QemuOptions options_;
    pid_t pid_ = -1;
    UniqueFd qmp_;
    UniqueFd agent_;
    std::string qmp_pending_;
    std::string agent_pending_;
    bool ready_ = false;
    bool started_ = false;
    std::string why_;
    std::string accel_;
    std::string greeting_;
    std::chrono::milliseconds boot_time_{0};
};

}  // namespace kelprs::test
