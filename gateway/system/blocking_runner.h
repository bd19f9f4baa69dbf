#pragma once
// "Wait while the window keeps handling its events". A blocking operation
// started on the event-loop thread runs its work on a helper thread and
// keeps that loop turning until the work is done; on any other thread, or
// when no event loop is installed, the work simply runs inline.
//
// Process-wide, unlike a gateway's core: there is one GUI event loop per
// process (Qt's application object), so the runner and the "abandoned"
// flag of the loop's end belong to the process. Only the host scope of
// the program's one gateway installs them.
#include <functional>

namespace gw {

using BlockingRunner = std::function<void(const std::function<void()>& work)>;

void set_blocking_runner(BlockingRunner runner);
void run_blocking(const std::function<void()>& work);

// Said when the event loop is ending while blocking work still runs (the
// program is on its way out): work that can give up early, a transfer
// waiting on a silent server say, should, instead of holding up the end.
void abandon_blocking_work();
bool blocking_work_abandoned();
// A new host begins with nothing abandoned.
void resume_blocking_work();

} // namespace gw
