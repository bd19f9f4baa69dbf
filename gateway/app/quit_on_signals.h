#pragma once
#include <functional>

class QCoreApplication;

namespace gw {

// SIGINT and SIGTERM end the application's event loop, so the program ends
// as a closed window would: hooks removed, handles released.
void quit_on_signals(QCoreApplication& app);

// SIGHUP runs `reopen` on the event loop's thread: logrotate has moved the
// log file away and asks for a new one at the same path. Without a call
// SIGHUP keeps its default.
void reopen_on_hangup(QCoreApplication& app, std::function<void()> reopen);

} // namespace gw
