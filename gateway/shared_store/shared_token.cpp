#include "shared_store/shared_token.h"

#include "common/core.h"
#include "common/settings.h"
#include "common/text_routines.h"
#include "platform/access_token.h"
#include "system/blocking_runner.h"

#include <thread>

namespace gw {
namespace {

// The stored token if it is fresh; else the lock if it is free; else wait.
const RedisScript& claim_script() {
    static const RedisScript* script = new RedisScript(R"lua(
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
local record = redis.call('GET', KEYS[1])
if record then
  local at = tonumber(string.match(record, '^(%d+) '))
  if at and now - at < tonumber(ARGV[2]) then return {'shared', record} end
end
local holder = redis.call('GET', KEYS[2])
if holder == 'failed' then return {'failed'} end
if holder then return {'wait'} end
redis.call('SET', KEYS[2], ARGV[1], 'PX', ARGV[3])
return {'fetch', tostring(now)}
)lua");
    return *script;
}

// Stores the token fetched and frees the lock, if it is still ours.
const RedisScript& store_script() {
    static const RedisScript* script = new RedisScript(R"lua(
redis.call('SET', KEYS[1], ARGV[2], 'PX', ARGV[3])
if redis.call('GET', KEYS[2]) == ARGV[1] then redis.call('DEL', KEYS[2]) end
return 1
)lua");
    return *script;
}

// No token came: the waiting gateways stop waiting, and for a moment
// nobody else asks the platform again.
const RedisScript& failed_script() {
    static const RedisScript* script = new RedisScript(R"lua(
if redis.call('GET', KEYS[2]) == ARGV[1] then redis.call('SET', KEYS[2], 'failed', 'PX', ARGV[2]) end
return 1
)lua");
    return *script;
}

enum class Step { alone, shared, fetch, failed, give_up };

struct Claim {
    Step step = Step::alone;
    std::string token;    // shared
    std::string fetched;  // fetch: the time the lock was taken, Redis's clock
};

std::string ms(std::chrono::milliseconds value) {
    return std::to_string(value.count());
}

Claim claim(SharedStore& store, const std::string& token_key, const std::string& lock_key,
            const SharedTokenTimes& times) {
    const auto deadline = std::chrono::steady_clock::now() + times.lock + 2 * times.poll;
    for (;;) {
        if (blocking_work_abandoned()) return {Step::give_up, {}, {}};
        auto reply = store.eval(claim_script(), {token_key, lock_key},
                                {store.gateway_id(), ms(times.period - times.margin), ms(times.lock)});
        if (!reply || reply->items.empty()) return {Step::alone, {}, {}};
        const std::string what = reply->items[0].as_text();
        if (what == "shared" && reply->items.size() == 2) {
            const std::string record = reply->items[1].as_text();
            const std::size_t space = record.find(' ');
            if (space == std::string::npos || space + 1 == record.size()) return {Step::alone, {}, {}};
            return {Step::shared, record.substr(space + 1), {}};
        }
        if (what == "fetch" && reply->items.size() == 2) return {Step::fetch, {}, reply->items[1].as_text()};
        if (what == "failed") return {Step::failed, {}, {}};
        if (what != "wait") return {Step::alone, {}, {}};
        // The lock outlives a fetch; past it the holder is gone.
        if (std::chrono::steady_clock::now() > deadline) return {Step::alone, {}, {}};
        std::this_thread::sleep_for(times.poll);
    }
}

} // namespace

std::string shared_token_key(const Core& core) {
    return read_setting(core, SettingKey::app_id) + ":access_token";
}

void refresh_shared_access_token(const Core& core, SharedStore& store, const std::string& wording, const SharedTokenTimes& times) {
    if (!store.available()) {
        fetch_access_token(core, wording);
        return;
    }
    const std::string token_key = shared_token_key(core);
    const std::string lock_key = token_key + ":lock";
    Claim result;
    // Off the event loop's thread: the window and the callbacks go on
    // while this gateway waits for another's fetch.
    run_blocking([&] { result = claim(store, token_key, lock_key, times); });

    switch (result.step) {
    case Step::alone:
        fetch_access_token(core, wording);
        return;
    case Step::shared: {
        // Written before the line, so that the file holds the token once
        // the line is there; a failure to store it follows the line.
        std::string reason;
        const bool stored = read_setting(core, SettingKey::access_token) == result.token ||
                            write_setting(core, SettingKey::access_token, result.token, &reason);
        core.log_event(utf8_to_local("access_token取自共享存储：") + result.token);
        if (!stored) log_settings_not_stored(core, {{SettingKey::access_token, reason}});
        return;
    }
    case Step::fetch: {
        const std::string token = fetch_access_token(core, wording);
        if (!token.empty())
            store.eval(store_script(), {token_key, lock_key}, {store.gateway_id(), result.fetched + " " + token, ms(times.keep)});
        else
            store.eval(failed_script(), {token_key, lock_key}, {store.gateway_id(), ms(times.failed_hold)});
        return;
    }
    case Step::failed:
    case Step::give_up:
        return;
    }
}

} // namespace gw
