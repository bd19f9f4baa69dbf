#pragma once
// Everything the core asks of whoever hosts it (the window, the headless
// runner, a test), described in one place and installed by one scope.
//
// The scope installs the description, and a new record of the messages in
// progress, as it begins. As it ends it waits for the text workers still
// running (they may still log and read the plug-in list) and for the
// customer-service messages still queued, then takes everything away again in the reverse order and puts
// back what was there before. Scopes do not nest; one lives at a time.
#include "system/clock.h"
#include "system/blocking_runner.h"
#include "system/log_file_writer.h"
#include "common/log_sink.h"
#include "system/plugin_list.h"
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
    int text_worker_limit = 0;                // 0: the built-in limit
    std::shared_ptr<const Clock> clock;       // null: the system clock
    ProfileReplacer profile_replacer;         // empty: the file system (tests: one that refuses)
    BlockingRunner blocking_runner;           // empty: blocking work runs inline
    PluginListReader plugin_list;             // empty: no plug-ins
    // How plug-ins are called (in host processes); null: in this process.
    // The scope's end stops it first, so no worker waits on a hung host.
    std::shared_ptr<PluginCaller> plugin_caller;
    LogSink log;                              // empty: lines are dropped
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

private:
    std::chrono::milliseconds worker_grace_;
    std::shared_ptr<LogFileWriter> log_file_;
    std::shared_ptr<CustomerServiceSender> sender_;
    std::shared_ptr<SharedStore> store_;
    std::shared_ptr<PluginCaller> plugin_caller_;
    std::string previous_directory_;
    std::string previous_api_base_;
    int previous_worker_limit_;
};

} // namespace gw
