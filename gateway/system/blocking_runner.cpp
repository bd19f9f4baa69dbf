/*
 * Holds the process's one runner and abandon flag; run_blocking passes work to the installed
 * runner, or runs it inline when none is set.
 */
#include "system/blocking_runner.h"

#include "system/hook.h"

#include <atomic>

namespace gw {
namespace {

// Atomic because it is set and read from different threads.
std::atomic<bool> g_abandoned{false};

Hook<BlockingRunner>& runner() {
    static Hook<BlockingRunner> hook;
    return hook;
}

} // namespace

void set_blocking_runner(BlockingRunner runner_function) { runner().set(std::move(runner_function)); }

void run_blocking(const std::function<void()>& work) {
    if (auto current = runner().get())
        (*current)(work);
    else
        work();
}

void abandon_blocking_work() { g_abandoned = true; }

bool blocking_work_abandoned() { return g_abandoned; }

void resume_blocking_work() { g_abandoned = false; }

} // namespace gw
