/*
 * Wraps one hiredis context. `open` connects within the time-out, applies the same time-out to
 * later socket reads and writes, then runs AUTH and SELECT through `run`. Every command goes
 * through `run_some`, which encodes all the commands with `wire_form`, appends them to hiredis's
 * output buffer in one call, then reads the replies in order as `RedisValue` trees. The first
 * failed read sets `failed_`, and `broken` then refuses every later call. SIGPIPE is blocked per
 * thread before the first write, and any pending one is drained after a failure.
 */
#include "shared_store/redis_connection.h"

#include <hiredis/hiredis.h>

#include <charconv>
#include <csignal>

#include <pthread.h>
#include <signal.h>

#include <sys/time.h>

namespace gw {
namespace {

timeval to_timeval(std::chrono::milliseconds timeout) {
    timeval tv{};
    // Example: 2500 ms gives 2 s and 500000 µs.
    tv.tv_sec = static_cast<decltype(tv.tv_sec)>(timeout.count() / 1000);
    tv.tv_usec = static_cast<decltype(tv.tv_usec)>((timeout.count() % 1000) * 1000);
    return tv;
}

// Recurses for arrays. Nil and any other reply type stay `Kind::nil`.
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
        // Copying by length keeps embedded zero bytes.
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

// The commands in Redis's protocol, as hiredis would write them; built
// here in one piece, without a formatting pass per argument.
std::string wire_form(const RedisCommand* commands, std::size_t count) {
    std::size_t size = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Only an estimate for `reserve`: 16 per command for its count line, 24 per part for its
        // header and CRLF. If it falls short, the string just grows.
        size += 16;
        for (const std::string& part : commands[i]) size += part.size() + 24;
    }
    std::string wire;
    wire.reserve(size);
    // A `size_t` has at most 20 decimal digits, so 24 always suffices.
    char digits[24];
    auto append_count = [&](char kind, std::size_t n) {
        wire += kind;
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        wire.append(digits, end);
        wire += "\r\n";
    };
    for (std::size_t i = 0; i < count; ++i) {
        // Example: {"GET", "k"} becomes "*2\r\n$3\r\nGET\r\n$1\r\nk\r\n".
        append_count('*', commands[i].size());
        for (const std::string& part : commands[i]) {
            append_count('$', part.size());
            wire += part;
            wire += "\r\n";
        }
    }
    return wire;
}

// hiredis writes with plain write(): a write to a Redis that has gone
// raises SIGPIPE, whose default ends the program. A thread that talks to
// Redis holds SIGPIPE blocked from its first command on (a mask call per
// command would cost two system calls each time), and after a failed
// command takes back any its write raised: the failed write is an error,
// and no process-wide handler changes. Child processes set their own mask.
void hold_broken_pipes() {
    // A thread_local initializer runs once per thread, so later calls cost nothing.
    thread_local const bool held = [] {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        return pthread_sigmask(SIG_BLOCK, &pipe, nullptr) == 0;
    }();
    (void)held;
}

void take_back_broken_pipes() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec no_wait{};
    // With a zero wait, each call takes one pending SIGPIPE, and the loop ends once none is left.
    // While blocked, a raised SIGPIPE would otherwise stay pending.
    while (sigtimedwait(&pipe, nullptr, &no_wait) == SIGPIPE) {
    }
}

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
    // Owned before the error checks, so every early return frees the context through the
    // destructor.
    std::unique_ptr<RedisConnection> connection(new RedisConnection(context));
    if (context->err) {
        if (error) *error = context->errstr;
        return nullptr;
    }
    // The connect time-out covers only the connect. This bounds each later read and write.
    if (redisSetTimeout(context, to_timeval(timeout)) != REDIS_OK) {
        if (error) *error = "cannot set the time-out";
        return nullptr;
    }
    auto check = [&](const RedisCommand& command) {
        auto reply = connection->run(command);
        if (!reply || reply->is_error()) {
            // An I/O failure reports the connection's error; an error reply from Redis reports its
            // own text.
            if (error) *error = reply ? reply->text : connection->error();
            return false;
        }
        return true;
    };
    // An empty password skips AUTH, and database 0 needs no SELECT.
    if (!address.password.empty() && !check({"AUTH", address.password})) return nullptr;
    if (address.db != 0 && !check({"SELECT", std::to_string(address.db)})) return nullptr;
    return connection;
}

bool RedisConnection::broken() const { return failed_ || context_->err != 0; }

std::optional<RedisValue> RedisConnection::run(const RedisCommand& command) {
    auto replies = run_some(&command, 1);
    if (!replies) return std::nullopt;
    return std::move(replies->front());
}

std::optional<std::vector<RedisValue>> RedisConnection::run_all(const std::vector<RedisCommand>& commands) {
    return run_some(commands.data(), commands.size());
}

std::optional<std::vector<RedisValue>> RedisConnection::run_some(const RedisCommand* commands, std::size_t count) {
    if (broken()) return std::nullopt;
    hold_broken_pipes();
    const std::string wire = wire_form(commands, count);
    // This only buffers the bytes; the first `redisGetReply` writes them out and then reads.
    redisAppendFormattedCommand(context_, wire.data(), wire.size());
    std::vector<RedisValue> values;
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        void* raw = nullptr;
        // Once a read fails, the remaining replies are never read, so replies would no longer line
        // up with commands. This is why the connection is marked failed for good and the replies
        // already read are dropped.
        if (redisGetReply(context_, &raw) != REDIS_OK || !raw) {
            error_ = context_->err ? context_->errstr : "no reply";
            failed_ = true;
            take_back_broken_pipes();
            if (raw) freeReplyObject(raw);
            return std::nullopt;
        }
        // Frees the hiredis reply once it has been converted, even if `push_back` throws.
        std::unique_ptr<void, ReplyFree> reply(raw);
        values.push_back(value_of(static_cast<const redisReply*>(raw)));
    }
    return values;
}

} // namespace gw
