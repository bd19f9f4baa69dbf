#include "shared_store/redis_connection.h"

#include <hiredis/hiredis.h>

#include <csignal>

#include <pthread.h>
#include <signal.h>

#include <sys/time.h>

namespace gw {
namespace {

timeval to_timeval(std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<decltype(tv.tv_sec)>(timeout.count() / 1000);
    tv.tv_usec = static_cast<decltype(tv.tv_usec)>((timeout.count() % 1000) * 1000);
    return tv;
}

RedisValue value_of(const redisReply* reply) {
    RedisValue value;
    switch (reply->type) {
    case REDIS_REPLY_INTEGER:
        value.kind = RedisValue::Kind::integer;
        value.integer = reply->integer;
        break;
    case REDIS_REPLY_STRING:
    case REDIS_REPLY_STATUS:
        value.kind = RedisValue::Kind::text;
        value.text.assign(reply->str, reply->len);
        break;
    case REDIS_REPLY_ERROR:
        value.kind = RedisValue::Kind::error;
        value.text.assign(reply->str, reply->len);
        break;
    case REDIS_REPLY_ARRAY:
        value.kind = RedisValue::Kind::array;
        value.items.reserve(reply->elements);
        for (std::size_t i = 0; i < reply->elements; ++i) value.items.push_back(value_of(reply->element[i]));
        break;
    default:
        break;
    }
    return value;
}

struct ReplyFree {
    void operator()(void* reply) const { freeReplyObject(reply); }
};

void append(redisContext* context, const RedisCommand& command) {
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    argv.reserve(command.size());
    lengths.reserve(command.size());
    for (const std::string& part : command) {
        argv.push_back(part.data());
        lengths.push_back(part.size());
    }
    redisAppendCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data());
}

// hiredis writes with plain write(): a write to a Redis that has gone
// raises SIGPIPE, whose default ends the program. While this thread talks
// to Redis it holds SIGPIPE blocked and, when a command failed, takes back
// any its own write raised, so the failed write is an error and no
// process-wide handler changes. A command that worked raised none: then
// only the mask goes back, one call on either side of the command.
class BrokenPipesHeld {
public:
    BrokenPipesHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
        // Blocked already: the thread's owner handles SIGPIPE, and one
        // pending now may be its own.
        blocked_before_ = sigismember(&previous_, SIGPIPE) == 1;
    }
    ~BrokenPipesHeld() {
        if (blocked_before_) return;
        if (failed_) {
            const timespec no_wait{};
            while (sigtimedwait(&pipe_, nullptr, &no_wait) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    BrokenPipesHeld(const BrokenPipesHeld&) = delete;
    BrokenPipesHeld& operator=(const BrokenPipesHeld&) = delete;

    void failed() { failed_ = true; }

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool blocked_before_ = false;
    bool failed_ = false;
};

} // namespace

std::string RedisValue::as_text() const {
    if (kind == Kind::text) return text;
    if (kind == Kind::integer) return std::to_string(integer);
    return {};
}

RedisConnection::RedisConnection(redisContext* context) : context_(context) {}

RedisConnection::~RedisConnection() {
    if (context_) redisFree(context_);
}

std::unique_ptr<RedisConnection> RedisConnection::open(const RedisAddress& address, std::chrono::milliseconds timeout,
                                                       std::string* error) {
    redisContext* context = redisConnectWithTimeout(address.host.c_str(), address.port, to_timeval(timeout));
    if (!context) {
        if (error) *error = "out of memory";
        return nullptr;
    }
    std::unique_ptr<RedisConnection> connection(new RedisConnection(context));
    if (context->err) {
        if (error) *error = context->errstr;
        return nullptr;
    }
    if (redisSetTimeout(context, to_timeval(timeout)) != REDIS_OK) {
        if (error) *error = "cannot set the time-out";
        return nullptr;
    }
    auto check = [&](const RedisCommand& command) {
        auto reply = connection->run(command);
        if (!reply || reply->is_error()) {
            if (error) *error = reply ? reply->text : connection->error();
            return false;
        }
        return true;
    };
    if (!address.password.empty() && !check({"AUTH", address.password})) return nullptr;
    if (address.db != 0 && !check({"SELECT", std::to_string(address.db)})) return nullptr;
    return connection;
}

bool RedisConnection::broken() const { return failed_ || context_->err != 0; }

std::optional<RedisValue> RedisConnection::run(const RedisCommand& command) {
    auto replies = run_all({command});
    if (!replies) return std::nullopt;
    return std::move(replies->front());
}

std::optional<std::vector<RedisValue>> RedisConnection::run_all(const std::vector<RedisCommand>& commands) {
    if (broken()) return std::nullopt;
    BrokenPipesHeld held;
    for (const RedisCommand& command : commands) append(context_, command);
    std::vector<RedisValue> values;
    values.reserve(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        void* raw = nullptr;
        if (redisGetReply(context_, &raw) != REDIS_OK || !raw) {
            error_ = context_->err ? context_->errstr : "no reply";
            failed_ = true;
            held.failed();
            if (raw) freeReplyObject(raw);
            return std::nullopt;
        }
        std::unique_ptr<void, ReplyFree> reply(raw);
        values.push_back(value_of(static_cast<const redisReply*>(raw)));
    }
    return values;
}

} // namespace gw
