#include "app/host_scope.h"

#include "callback/memory_message_retries.h"
#include "callback/plugin_caller.h"
#include "callback/text_worker.h"
#include "common/text_routines.h"
#include "platform/customer_service_sender.h"
#include "shared_store/shared_state.h"

namespace gw {

HostScope::HostScope(Host host)
    : core_(std::make_shared<Core>()), worker_grace_(host.worker_grace), log_file_(std::move(host.log_file)) {
    Core& core = *core_;
    core.program_directory = core_directory(host.program_directory);
    const auto without_final_slash = [](std::string base) {
        while (!base.empty() && base.back() == '/') base.pop_back();
        return base;
    };
    // An explicit base (a test's mock) is taken as given, unless a backup is named too.
    if (!host.api_backup.empty())
        core.route.backup_base = without_final_slash(std::move(host.api_backup));
    else if (host.api_base.empty())
        core.route.backup_base = std::string(kPlatformBackupBase);
    if (!host.api_base.empty()) core.api_base = without_final_slash(std::move(host.api_base));
    core.route.proxy = std::move(host.proxy);
    core.route.stable_token = host.stable_token;
    if (host.text_worker_limit > 0) core.workers.set_limit(host.text_worker_limit);
    if (host.clock) core.clock = std::move(host.clock);
    if (host.profile_replacer) {
        set_profile_replacer(std::move(host.profile_replacer));
        installs_replacer_ = true;
    }
    resume_blocking_work();
    if (host.blocking_runner) {
        set_blocking_runner(std::move(host.blocking_runner));
        installs_runner_ = true;
    }
    core.plugin_list = std::move(host.plugin_list);
    core.plugin_caller = std::move(host.plugin_caller);
    if (host.log_utf8) {
        // The file first, as below; the line is converted once for both.
        core.log = [file = log_file_, sink = std::move(host.log_utf8)](const std::string& local_text) {
            const std::string utf8 = local_to_utf8(local_text);
            if (file) file->write(utf8);
            sink(utf8);
        };
    } else if (log_file_) {
        // The file first: it never waits, while the host's sink may wait
        // for the GUI thread.
        core.log = [file = log_file_, sink = std::move(host.log)](const std::string& local_text) {
            file->write(local_to_utf8(local_text));
            if (sink) sink(local_text);
        };
    } else {
        core.log = std::move(host.log);
    }
    core.record = std::make_shared<MemoryMessageRetries>();
    if (!host.redis_url.empty()) store_ = share_state_through(core, host.redis_url);
    if (host.customer_service) {
        sender_ = std::make_shared<CustomerServiceSender>(core);
        core.courier = [sender = sender_](const std::string& user, const std::string& reply_utf8) {
            sender->post(user, reply_utf8);
        };
    }
}

HostScope::~HostScope() {
    // Hosts end at once, a hung one too: its worker goes on without it.
    if (core_->plugin_caller) core_->plugin_caller->stop();
    // Through the runner: under a window the event loop keeps turning, so a
    // worker waiting for the GUI thread can finish.
    run_blocking([this] { wait_for_text_workers(*core_, worker_grace_); });
    if (sender_) run_blocking([this] { sender_->stop(); });
    core_->end();
    if (log_file_) log_file_->close();
    if (installs_runner_) set_blocking_runner(nullptr);
    if (installs_replacer_) set_profile_replacer(nullptr);
}

} // namespace gw
