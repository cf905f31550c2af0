// The two-thread steps of the population code run through runPair: one part
// on a helper thread, the other on the caller. Nothing may depend on the
// helper starting, so a caller that gets false does the work itself.
#pragma once

#include <system_error>
#include <thread>

namespace vadaru {

// Runs work(0) on a second thread and work(1) on the caller. Returns false,
// having run nothing, when no thread can be started (a process limit); the
// caller then does the work on one thread, with the same result.
template <typename Work>
[[nodiscard]] bool runPair(Work&& work)
{
    std::thread helper;
    try {
        helper = std::thread([&work] { work(0); });
    } catch (const std::system_error&) {
        return false;
    }
    work(1);
    helper.join();
    return true;
}

} // namespace vadaru
