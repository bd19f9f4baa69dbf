#pragma once
// One connection to Redis over hiredis, with every connect and every
// command bounded by a time-out. Not shared between threads. After an I/O
// error or a time-out the connection is broken for good: throw it away.
#include "shared_store/redis_address.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct redisContext;

namespace gw {

// A Redis reply as a value.
struct RedisValue {
    enum class Kind { nil, integer, text, error, array };
    Kind kind = Kind::nil;
    long long integer = 0;
    std::string text;  // text (bulk or status) and error replies
    std::vector<RedisValue> items;

    bool is_nil() const { return kind == Kind::nil; }
    bool is_error() const { return kind == Kind::error; }
    // Text, or the decimal form of an integer; empty otherwise.
    std::string as_text() const;
};

using RedisCommand = std::vector<std::string>;

class RedisConnection {
public:
    // Connects, authenticates and selects the database, each step within
    // `timeout`. Nothing when any of it fails; `error` then says why.
    static std::unique_ptr<RedisConnection> open(const RedisAddress& address, std::chrono::milliseconds timeout,
                                                 std::string* error = nullptr);
    ~RedisConnection();
    RedisConnection(const RedisConnection&) = delete;
    RedisConnection& operator=(const RedisConnection&) = delete;

    // The reply, or nothing when the connection failed or timed out (it is
    // broken then). An error reply from Redis is a reply.
    std::optional<RedisValue> run(const RedisCommand& command);
    // Sends every command at once and reads their replies in order.
    std::optional<std::vector<RedisValue>> run_all(const std::vector<RedisCommand>& commands);

    bool broken() const;
    const std::string& error() const { return error_; }

private:
    explicit RedisConnection(redisContext* context);
    std::optional<std::vector<RedisValue>> run_some(const RedisCommand* commands, std::size_t count);
    redisContext* context_;
    std::string error_;
    bool failed_ = false;
};

} // namespace gw
