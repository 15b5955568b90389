/*
 * Waits for a condition by sleeping in poll on an inotify descriptor for the folder, not on a
 * fixed interval: each wake drains the queued events unread and asks the condition again, until it
 * holds or the deadline passes.
 */
#include "harness/folder_watch.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

#include "base/posix_fd.hpp"

namespace kelprs::test {

bool wait_in_folder(const std::filesystem::path& dir, const std::function<bool()>& holds,
                    std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + limit;
    const UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    const bool watching =
        watch && ::inotify_add_watch(watch.get(), dir.c_str(),
                                     IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO |
                                         IN_DELETE | IN_ATTRIB) >= 0;
    for (;;) {
        if (holds()) return true;
        // Rounding up turns a remainder such as 0.4 ms into a 1 ms poll instead of a zero timeout.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        if (!watching || left.count() <= 0) return false;
        pollfd changed{watch.get(), POLLIN, 0};
        const int ready = ::poll(&changed, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return false;
        // The events themselves do not matter, only that there were some.
        alignas(inotify_event) char events[4096];
        // The descriptor is non-blocking, so this ends once the queue is empty instead of waiting.
        while (::read(watch.get(), events, sizeof events) > 0) {
        }
    }
}

}  // namespace kelprs::test
