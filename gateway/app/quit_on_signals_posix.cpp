/*
 * Ends the Qt event loop on SIGINT or SIGTERM and runs a reopen callback on SIGHUP, through a
 * self-pipe. Each signal handler only writes the signal's number as one byte into the pipe. A
 * QSocketNotifier on the pipe's read end wakes the event loop, and dispatch reads the bytes and
 * acts on them on that thread. The pipe is made once per process; the handlers are bound to the
 * latest application and cleared when it is destroyed.
 */
#include "app/quit_on_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace gw {
namespace {

int g_signal_pipe[2] = {-1, -1};

// Only a write is safe in a signal handler; the event loop reads the pipe
// and learns from each byte which signal came.
void on_signal(int signal_number) {
    // SIGHUP, SIGINT and SIGTERM have small numbers, so each fits in one char.
    const char byte = static_cast<char>(signal_number);
    // The pipe is non-blocking, so when it is full the byte is dropped and the handler never
    // blocks.
    [[maybe_unused]] auto n = ::write(g_signal_pipe[1], &byte, 1);
}

// What the event loop does with each signal; touched on its thread only.
struct Handlers {
    QCoreApplication* app = nullptr;
    std::function<void()> reopen;
};

Handlers& handlers() {
    static Handlers h;
    return h;
}

void dispatch() {
    char bytes[64];
    ssize_t n;
    // Drains every byte waiting, so several signals are handled in one wake-up; the non-blocking
    // read fails once the pipe is empty, which ends the loop.
    while ((n = ::read(g_signal_pipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] == SIGHUP) {
                if (handlers().reopen) handlers().reopen();
            } else if (handlers().app) {
                handlers().app->quit();
            }
        }
    }
}

bool listen_for_signals(QCoreApplication& app) {
    if (g_signal_pipe[0] < 0) {
        // O_NONBLOCK keeps both the handler and dispatch from blocking; O_CLOEXEC keeps programs
        // started with exec from inheriting the pipe.
        if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    }
    if (handlers().app != &app) {
        // A new application drops any reopen callback set for the old one; reopen_on_hangup sets
        // its own callback after this call, so it is kept.
        handlers() = Handlers{&app, nullptr};
        auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { dispatch(); });
        // Cleared on destruction, so dispatch never touches a dead application and the next call
        // binds afresh.
        QObject::connect(&app, &QObject::destroyed, [] { handlers() = Handlers{}; });
    }
    return true;
}

void catch_signal(int signal_number) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing.
    action.sa_flags = SA_RESTART;
    ::sigaction(signal_number, &action, nullptr);
}

} // namespace

void quit_on_signals(QCoreApplication& app) {
    if (!listen_for_signals(app)) return;
    catch_signal(SIGINT);
    catch_signal(SIGTERM);
}

void reopen_on_hangup(QCoreApplication& app, std::function<void()> reopen) {
    if (!listen_for_signals(app)) return;
    handlers().reopen = std::move(reopen);
    catch_signal(SIGHUP);
}

} // namespace gw
