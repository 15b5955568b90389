// Waiting for something to happen in a folder (a file appears, is written, grows, is renamed in
// or removed) through inotify, instead of looking again and again by the clock.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

namespace kelprs::test {

// Waits until `holds()` is true, asking it first and then again after each change in `dir`;
// false when `limit` passes first. The watch is set before the first question, so that nothing
// that happens in between is missed. A `dir` that cannot be watched is asked about once.
bool wait_in_folder(const std::filesystem::path& dir, const std::function<bool()>& holds,
                    std::chrono::milliseconds limit);

}  // namespace kelprs::test
