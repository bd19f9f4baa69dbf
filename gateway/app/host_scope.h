#pragma once
// app/: the program: options, the one start-up, the hosts (headless with
// or without Qt, the window) and what the core asks of them.
//
// Everything a gateway's core asks of whoever hosts it (the window, the
// headless runner, a test), described in one place; the scope builds the
// core from it (common/core.h) with a record of the messages in progress,
// the shared store and the customer-service sender.
//
// As it ends it waits for the text workers still running and for the
// customer-service messages still queued, then ends the core: a worker
// that outlived the wait keeps the core alive, but logs nothing more.
//
// Two things of the description are the process's, not the core's, and the
// scope installs them for its life: the blocking runner (there is one GUI
// event loop per process) and the stand-in for the file system. Only one
// scope with either lives at a time.
#include "system/clock.h"
#include "system/blocking_runner.h"
#include "system/log_file_writer.h"
#include "common/core.h"
#include "system/profile_file.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace gw {

class CustomerServiceSender;
class PluginCaller;
class SharedStore;

struct Host {
    std::filesystem::path program_directory;  // empty: the program file's directory
    std::string api_base;                     // empty: the platform's own host
    // Asked once when the API base gives no HTTP answer; empty: the
    // platform's backup host when the base is the platform's own, else none.
    std::string api_backup;
    std::string proxy;          // every platform call through it; empty: direct
    bool stable_token = false;  // the token from /cgi-bin/stable_token
    int text_worker_limit = 0;                // 0: the built-in limit
    std::shared_ptr<const Clock> clock;       // null: the system clock
    // The process's (see above); empty: left as they are.
    ProfileReplacer profile_replacer;         // the file system (tests: one that refuses)
    BlockingRunner blocking_runner;           // blocking work runs inline
    PluginListReader plugin_list;             // empty: no plug-ins
    // How plug-ins are called (in host processes); null: in this process.
    // The scope's end stops it first, so no worker waits on a hung host.
    std::shared_ptr<PluginCaller> plugin_caller;
    LogSink log;                              // empty: lines are dropped
    // A sink that takes every line in UTF-8 (standard output), instead of
    // `log`: with a log file too, each line is converted once for both.
    std::function<void(const std::string& utf8)> log_utf8;
    // Open: every log line is also appended to its file in UTF-8; the
    // scope closes it, with every line written, as it ends.
    std::shared_ptr<LogFileWriter> log_file;
    // How long the end of the scope waits for workers still inside a plug-in.
    std::chrono::milliseconds worker_grace{5000};
    // A reply that comes when the platform has stopped waiting goes to the
    // user as a customer-service message, with the stored access token.
    bool customer_service = false;
    // redis://...: the access token and the record of messages are shared
    // with the other gateways of the account through this Redis.
    std::string redis_url;
};

class HostScope {
public:
    explicit HostScope(Host host);
    ~HostScope();
    HostScope(const HostScope&) = delete;
    HostScope& operator=(const HostScope&) = delete;

    // Complete once the scope is built: pass it on to what serves.
    const std::shared_ptr<Core>& core() const { return core_; }
    // Null without --redis, or when its URL could not be used.
    std::shared_ptr<const SharedStore> store() const { return store_; }

private:
    std::shared_ptr<Core> core_;
    std::chrono::milliseconds worker_grace_;
    std::shared_ptr<LogFileWriter> log_file_;
    std::shared_ptr<CustomerServiceSender> sender_;
    std::shared_ptr<SharedStore> store_;
    bool installs_runner_ = false;
    bool installs_replacer_ = false;
};

} // namespace gw
