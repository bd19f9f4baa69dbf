#include "callback/text_worker.h"

#include "callback/plugin_caller.h"
#include "callback/responses.h"
#include "common/metrics.h"
#include "common/text_routines.h"
#include "system/thread_pool.h"

#include <mutex>

namespace gw {
namespace {

struct Texts {
    std::string received = utf8_to_local("收到文本消息：");
    std::string replied = utf8_to_local("回复文文消息：");
    std::string replied_other = utf8_to_local("回复消息：");
    std::string turned_away = utf8_to_local("拒收文本消息：");
    std::string at_limit_before = utf8_to_local("，正在处理的文本消息已达上限");
    std::string at_limit_after = utf8_to_local("条");
    std::string no_thread = utf8_to_local("，无法启动处理线程");
};

const Texts& texts() {
    // Never destroyed: a worker may still run while the program ends.
    static const Texts* t = new Texts;
    return *t;
}

// Holds one place among the core's running workers for as long as it
// lives, or one among the brief admissions beside them.
class WorkerPlace {
public:
    explicit WorkerPlace(std::shared_ptr<const Core> core) : core_(std::move(core)) {}
    WorkerPlace(const WorkerPlace&) = delete;
    WorkerPlace& operator=(const WorkerPlace&) = delete;
    ~WorkerPlace() {
        if (held_) core_->workers.give_back();
        if (brief_) core_->workers.leave_brief();
    }
    bool take() { return held_ = core_->workers.take(); }
    bool take_brief() { return brief_ = core_->workers.enter_brief(); }
    bool held() const { return held_; }

private:
    std::shared_ptr<const Core> core_;
    bool held_ = false;
    bool brief_ = false;
};

// Threads are reused from one message to the next: starting one costs more
// than answering a message. One pool for the process, shared by every
// gateway in it; each core counts its own workers.
ThreadPool& worker_threads() {
    // Never destroyed: a worker may still run while the program ends.
    static ThreadPool* pool = new ThreadPool;
    return *pool;
}

// A message no worker takes is answered empty at once, so the platform does
// not wait for it, and the log says whose message it was and why.
void turn_away(const Core& core, const MessageAddress& address, const std::string& from_user,
               const std::string& reason, CallbackKind kind) {
    if (core.metrics) core.metrics->callback(kind, CallbackOutcome::turned_away);
    deliver_reply(core, address, std::string());
    core.log_event(texts().turned_away + from_user + reason);
}

} // namespace

bool run_text_worker(const Core& core, const std::function<void(const std::string& body)>& answer,
                     const std::string& request_text, const std::string& to_user, const std::string& from_user,
                     const std::string& message_key, const WholeMessage& whole) {
    const Texts& t = texts();
    bool answered = false;
    try {
        std::string content;
        // Any other message had its line on arrival, as events have.
        if (whole.text) {
            content = text_between(request_text, "<Content><![CDATA[", "]]></Content>");
            core.log_event(t.received + content);
        }
        const PluginCallKind kind = whole.text ? PluginCallKind::text : PluginCallKind::message;

        for (const std::string& name : core.plugins()) {
            std::string reply;
            try {
                reply = call_plugin(core, {name, message_key, from_user, to_user, content, kind, whole.xml});
            } catch (...) {
                continue;  // a plug-in that throws gives no reply
            }
            if (find_local(reply, "<xml>") == 0) continue;
            // A later XML reply goes the same way; only the first finds
            // the connection still open.
            answered = true;
            answer(reply);
            core.log_event((whole.text ? t.replied : t.replied_other) + utf8_to_local(reply));
        }
    } catch (...) {
        // Whatever went wrong, the message still gets its one answer.
        if (!answered) answer(std::string());
        throw;
    }
    // Left unanswered, the platform would retry and then tell the user the
    // account cannot serve: close with an empty answer instead.
    if (!answered) answer(std::string());
    return answered;
}

namespace {

// A message is counted once its plug-ins are done: an operator must see
// replies stop, not only messages come in.
void count_outcome(const Core& core, CallbackKind kind, bool replied) {
    if (core.metrics) core.metrics->callback(kind, replied ? CallbackOutcome::answered : CallbackOutcome::empty_answer);
}

} // namespace

void run_text_worker(const Core& core, ClientLink& link, ClientId client, const std::string& request_text,
                     const std::string& to_user, const std::string& from_user, const ReplySeal* seal) {
    run_text_worker(
        core,
        [&core, &link, client, seal](const std::string& body) {
            send_response_and_close(core, link, client, seal ? seal_reply(core, *seal, body) : body);
        },
        request_text, to_user, from_user);
}

void start_text_worker(const Core& core, MessageAddress address, std::string request_text, std::string to_user,
                       std::string from_user, WholeMessage whole) {
    const CallbackKind kind = whole.kind;
    auto place = std::make_shared<WorkerPlace>(core.shared_from_this());
    if (!place->take()) {
        turn_away(core, address, from_user,
                  texts().at_limit_before + std::to_string(core.workers.limit()) + texts().at_limit_after, kind);
        return;
    }
    const std::string sender = from_user;
    // The worker keeps the core alive: it may outlive the host's wait for it.
    const bool started = worker_threads().run([kept = core.shared_from_this(), address, place,
                                               request = std::move(request_text), to = std::move(to_user),
                                               from = std::move(from_user), whole = std::move(whole)]() mutable {
        bool replied = false;
        try {
            replied = run_text_worker(
                *kept, [&kept, &address](const std::string& body) { deliver_reply(*kept, address, body); }, request,
                to, from, address.key, whole);
        } catch (...) {
            // Answered already; nothing may escape into the pool's thread.
        }
        count_outcome(*kept, whole.kind, replied);
        // The place is given back before the thread waits for more work.
        place.reset();
    });
    if (!started) turn_away(core, address, sender, texts().no_thread, kind);
}

void start_admitting_text_worker(const Core& core, MessageAddress address, std::vector<std::string> log_before,
                                 std::string request_text, std::string to_user, std::string from_user,
                                 WholeMessage whole) {
    struct Job {
        MessageAddress address;
        std::vector<std::string> log_before;
        std::string request, to, from;
        WholeMessage whole;
    };
    auto job = std::make_shared<Job>(Job{std::move(address), std::move(log_before), std::move(request_text),
                                         std::move(to_user), std::move(from_user), std::move(whole)});
    auto place = std::make_shared<WorkerPlace>(core.shared_from_this());
    // With every worker and every admission busy (Redis hangs under a
    // flood), the message is turned away unasked, so threads stay bounded.
    const bool placed = place->take() || place->take_brief();
    const bool started = placed && worker_threads().run([kept = core.shared_from_this(), job, place]() mutable {
        const Core& core = *kept;
        const MessageAddress& address = job->address;
        try {
            if (admit_message(core, address)) {
                for (const std::string& line : job->log_before) core.append_log(line);
                if (!place->held()) {
                    turn_away(core, address, job->from,
                              texts().at_limit_before + std::to_string(core.workers.limit()) +
                                  texts().at_limit_after,
                              job->whole.kind);
                } else {
                    bool replied = false;
                    try {
                        replied = run_text_worker(
                            core, [&core, &address](const std::string& body) { deliver_reply(core, address, body); },
                            job->request, job->to, job->from, address.key, job->whole);
                    } catch (...) {
                    }
                    count_outcome(core, job->whole.kind, replied);
                }
            }
        } catch (...) {
            // Answered already; nothing may escape into the pool's thread.
        }
        // The place is given back before the thread waits for more work.
        place.reset();
    });
    if (started) return;
    // Not admitted, so nothing of it is in the record: its connection
    // alone gets the empty answer.
    place.reset();
    for (const std::string& line : job->log_before) core.append_log(line);
    if (core.metrics) core.metrics->callback(job->whole.kind, CallbackOutcome::turned_away);
    answer(core, job->address.waiter, std::string());
    core.log_event(texts().turned_away + job->from +
                   (placed ? texts().no_thread
                           : texts().at_limit_before + std::to_string(core.workers.limit()) + texts().at_limit_after));
}

bool run_brief_task(const Core& core, std::function<void()> task) {
    auto place = std::make_shared<WorkerPlace>(core.shared_from_this());
    if (!place->take_brief()) return false;
    return worker_threads().run([place, task = std::move(task)]() mutable {
        try {
            task();
        } catch (...) {
            // Nothing may escape into the pool's thread.
        }
        place.reset();
    });
}

void start_text_worker(const Core& core, std::shared_ptr<ClientLink> link, ClientId client, std::string request_text,
                       std::string to_user, std::string from_user, std::optional<ReplySeal> seal) {
    MessageAddress address{Waiter{std::move(link), client}, {}, {}, {}};
    address.waiter.seal = std::move(seal);
    start_text_worker(core, std::move(address), std::move(request_text), std::move(to_user), std::move(from_user));
}

bool wait_for_text_workers(const Core& core, std::chrono::milliseconds timeout) {
    return core.workers.wait_until_idle(timeout);
}

} // namespace gw
