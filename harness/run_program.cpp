/*
 * Starts a program with its standard output and error on two pipes, gathers both while polling,
 * then waits for its end; reading and waiting share one deadline, so the whole call is bounded by
 * `limit`.
 */
#include "harness/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "base/posix_fd.hpp"

namespace kelprs::test {

ProgramRun run_program(SpawnRequest request, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    UniqueFd out_read(out[0]), out_write(out[1]);
    if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    UniqueFd err_read(err[0]), err_write(err[1]);
    request.descriptors.push_back({STDOUT_FILENO, out_write.get()});
    request.descriptors.push_back({STDERR_FILENO, err_write.get()});
    Process program = Process::spawn(request);
    // The parent's copies of the write ends must close here, or the reads below would never see
    // end of file and every run would last until the deadline.
    out_write.reset();
    err_write.reset();
    if (!program)
        throw std::runtime_error("cannot start " + request.argv.at(0) + ": " +
                                 std::strerror(program.error()));

    // Both pipes to their end, or to the deadline.
    ProgramRun run;
    std::array<pollfd, 2> fds{{{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        // Rounded up, so 0.3 ms left becomes a 1 ms poll rather than a zero timeout that would
        // spin.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0)
                (i == 0 ? run.out : run.err).append(buf, static_cast<std::size_t>(n));
            else
                fds[i].fd = -1;
        }
    }
    WaitRules rules;
    rules.time_left = [deadline] {
        return std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                            std::chrono::steady_clock::now());
    };
    const ProcessEnd end = program.wait(rules);
    run.status = end.status;
    run.signal = end.signal;
    run.timed_out = end.timed_out;
    run.peak_kib = end.peak_kib;
    return run;
}

}  // namespace kelprs::test
