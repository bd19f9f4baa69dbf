#include "app/host_scope.h"

#include "callback/message_replies.h"
#include "callback/plugin_caller.h"
#include "common/text_routines.h"
#include "callback/text_worker.h"
#include "platform/access_token.h"
#include "platform/customer_service_sender.h"
#include "shared_store/shared_state.h"
#include "system/program_paths.h"

namespace gw {

HostScope::HostScope(Host host)
    : worker_grace_(host.worker_grace),
      log_file_(std::move(host.log_file)),
      plugin_caller_(std::move(host.plugin_caller)),
      previous_directory_(program_directory()),
      previous_api_base_(api_base()),
      previous_worker_limit_(text_worker_limit()) {
    if (!host.program_directory.empty()) set_program_directory(host.program_directory);
    if (!host.api_base.empty()) {
        std::string base = std::move(host.api_base);
        while (!base.empty() && base.back() == '/') base.pop_back();
        set_api_base(base);
    }
    if (host.text_worker_limit > 0) set_text_worker_limit(host.text_worker_limit);
    set_clock(std::move(host.clock));
    set_profile_replacer(std::move(host.profile_replacer));
    resume_blocking_work();
    set_blocking_runner(std::move(host.blocking_runner));
    set_plugin_list_reader(std::move(host.plugin_list));
    set_plugin_caller(plugin_caller_);
    if (log_file_) {
        // The file first: it never waits, while the host's sink may wait
        // for the GUI thread.
        set_log_sink([file = log_file_, sink = std::move(host.log)](const std::string& local_text) {
            file->write(local_to_utf8(local_text));
            if (sink) sink(local_text);
        });
    } else {
        set_log_sink(std::move(host.log));
    }
    set_message_retries(nullptr);
    if (!host.redis_url.empty()) store_ = share_state_through(host.redis_url);
    if (host.customer_service) {
        sender_ = std::make_shared<CustomerServiceSender>();
        set_reply_courier([sender = sender_](const std::string& user, const std::string& reply_utf8) {
            sender->post(user, reply_utf8);
        });
    }
}

HostScope::~HostScope() {
    // Hosts end at once, a hung one too: its worker goes on without it.
    if (plugin_caller_) plugin_caller_->stop();
    // Through the runner: under a window the event loop keeps turning, so a
    // worker waiting for the GUI thread can finish.
    run_blocking([this] { wait_for_text_workers(worker_grace_); });
    set_reply_courier(nullptr);
    if (sender_) run_blocking([this] { sender_->stop(); });
    set_token_refresh(nullptr);
    set_message_retries(nullptr);
    store_.reset();
    set_log_sink(nullptr);
    if (log_file_) log_file_->close();
    set_plugin_list_reader(nullptr);
    set_plugin_caller(nullptr);
    set_blocking_runner(nullptr);
    set_clock(nullptr);
    set_profile_replacer(nullptr);
    set_text_worker_limit(previous_worker_limit_);
    set_api_base(previous_api_base_);
    set_program_directory(to_native_path(previous_directory_));
}

} // namespace gw
