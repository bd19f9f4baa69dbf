#include "callback/text_worker.h"

#include "common/log_entry.h"

#include "callback/responses.h"
#include "common/text_routines.h"
#include "common/time_texts.h"
#include "common/log_sink.h"
#include "callback/plugin_caller.h"
#include "system/plugin_list.h"
#include "system/thread_pool.h"

#include <condition_variable>
#include <mutex>

namespace gw {
namespace {

struct Texts {
    std::string received = utf8_to_local("收到文本消息：");
    std::string replied = utf8_to_local("回复文文消息：");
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

struct WorkerCount {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int limit = 256;
};

WorkerCount& workers() {
    static WorkerCount* count = new WorkerCount;
    return *count;
}

// Holds one place among the running workers for as long as it lives.
class WorkerPlace {
public:
    WorkerPlace() = default;
    WorkerPlace(const WorkerPlace&) = delete;
    WorkerPlace& operator=(const WorkerPlace&) = delete;
    ~WorkerPlace() {
        if (!held_) return;
        WorkerCount& w = workers();
        std::lock_guard lock(w.mutex);
        --w.running;
        w.changed.notify_all();
    }
    bool take() {
        WorkerCount& w = workers();
        std::lock_guard lock(w.mutex);
        if (w.running >= w.limit) return false;
        ++w.running;
        held_ = true;
        return true;
    }

private:
    bool held_ = false;
};

// Threads are reused from one message to the next: starting one costs more
// than answering a message.
ThreadPool& worker_threads() {
    // Never destroyed: a worker may still run while the program ends.
    static ThreadPool* pool = new ThreadPool;
    return *pool;
}

// A message no worker takes is answered empty at once, so the platform does
// not wait for it, and the log says whose message it was and why.
void turn_away(const MessageAddress& address, const std::string& from_user, const std::string& reason) {
    deliver_reply(address, std::string());
    log_event(texts().turned_away + from_user + reason);
}

} // namespace

void run_text_worker(const std::function<void(const std::string& body)>& answer, const std::string& request_text,
                     const std::string& to_user, const std::string& from_user, const std::string& message_key) {
    const Texts& t = texts();
    bool answered = false;
    try {
        const std::string content = text_between(request_text, "<Content><![CDATA[", "]]></Content>");
        log_event(t.received + content);

        const std::shared_ptr<PluginCaller> caller = plugin_caller();
        for (const std::string& name : read_plugin_list()) {
            std::string reply;
            try {
                reply = caller->call({name, message_key, from_user, to_user, content});
            } catch (...) {
                continue;  // a plug-in that throws gives no reply
            }
            if (find_local(reply, "<xml>") == 0) continue;
            // A later XML reply goes the same way; only the first finds
            // the connection still open.
            answered = true;
            answer(reply);
            log_event(t.replied + utf8_to_local(reply));
        }
    } catch (...) {
        // Whatever went wrong, the message still gets its one answer.
        if (!answered) answer(std::string());
        throw;
    }
    // Left unanswered, the platform would retry and then tell the user the
    // account cannot serve: close with an empty answer instead.
    if (!answered) answer(std::string());
}

void run_text_worker(ClientLink& link, ClientId client, const std::string& request_text, const std::string& to_user,
                     const std::string& from_user, const ReplySeal* seal) {
    run_text_worker(
        [&link, client, seal](const std::string& body) {
            send_response_and_close(link, client, seal ? seal_reply(*seal, body) : body);
        },
        request_text, to_user, from_user);
}

void start_text_worker(MessageAddress address, std::string request_text, std::string to_user,
                       std::string from_user) {
    auto place = std::make_shared<WorkerPlace>();
    if (!place->take()) {
        turn_away(address, from_user,
                  texts().at_limit_before + std::to_string(text_worker_limit()) + texts().at_limit_after);
        return;
    }
    const std::string sender = from_user;
    const bool started = worker_threads().run([address, place, request = std::move(request_text),
                                               to = std::move(to_user), from = std::move(from_user)]() mutable {
        try {
            run_text_worker([&address](const std::string& body) { deliver_reply(address, body); }, request, to,
                            from, address.key);
        } catch (...) {
            // Answered already; nothing may escape into the pool's thread.
        }
        // The place is given back before the thread waits for more work.
        place.reset();
    });
    if (!started) turn_away(address, sender, texts().no_thread);
}

void start_text_worker(std::shared_ptr<ClientLink> link, ClientId client, std::string request_text,
                       std::string to_user, std::string from_user, std::optional<ReplySeal> seal) {
    MessageAddress address{Waiter{std::move(link), client}, {}, {}, {}};
    address.waiter.seal = std::move(seal);
    start_text_worker(std::move(address), std::move(request_text), std::move(to_user), std::move(from_user));
}

int text_worker_limit() {
    std::lock_guard lock(workers().mutex);
    return workers().limit;
}

void set_text_worker_limit(int limit) {
    std::lock_guard lock(workers().mutex);
    workers().limit = limit;
}

int running_text_workers() {
    std::lock_guard lock(workers().mutex);
    return workers().running;
}

bool wait_for_text_workers(std::chrono::milliseconds timeout) {
    WorkerCount& w = workers();
    std::unique_lock lock(w.mutex);
    return w.changed.wait_for(lock, timeout, [&w] { return w.running == 0; });
}

} // namespace gw
