/*
 * Shares one record per message across the gateways through a Redis hash, so that a retry on any
 * gateway finds the message's state, and uses the in-process `alone_` record whenever the store
 * gives no usable reply. `arrive` runs one script that creates or updates the hash and reports
 * whether to run the message, wait, or answer from a kept reply. `finish` runs a second script
 * that stores the reply and reports whether the platform still waits. Connections here waiting on
 * another gateway's run sit in `local_` with `remote` set, and the `watch` thread polls their
 * hashes to answer or drop them. `local_` and `stopping_` are guarded by `mutex_`, and store calls
 * are made without holding it.
 */
#include "shared_store/redis_message_retries.h"

#include "callback/message_replies.h"
#include "common/core.h"
#include "common/settings.h"

#include <utility>
#include <vector>

namespace gw {
namespace {

// Runs atomically in Redis. With no 's' field this is the first arrival anywhere: the hash is
// created in progress with n=1, this gateway as 'g', Redis's time as 'w', and an expiry of
// ARGV[2]. Otherwise n is incremented, and while in progress the caller becomes 'g'. For example,
// a second try on gateway B of a message running on A returns {'p', 2, ''} and sets g to B.
const RedisScript& arrive_script() {
    static const RedisScript* script = new RedisScript(R"lua(
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
local s = redis.call('HGET', KEYS[1], 's')
if not s then
  redis.call('HSET', KEYS[1], 's', 'p', 'n', 1, 'g', ARGV[1], 'w', now)
  redis.call('PEXPIRE', KEYS[1], ARGV[2])
  return {'fresh', 1, ''}
end
local n = redis.call('HINCRBY', KEYS[1], 'n', 1)
if s == 'p' then
  redis.call('HSET', KEYS[1], 'g', ARGV[1], 'w', now)
  return {'p', n, ''}
end
return {s, n, redis.call('HGET', KEYS[1], 'r') or ''}
)lua");
    return *script;
}

// A state other than 'p' returns 'answered' and leaves the hash alone. Otherwise 'open' means the
// newest arrival 'w' lies within ARGV[4] ms of now, shortened by ARGV[5] once n>1; an expired hash
// is never open. With ARGV[4]=5000, ARGV[5]=500, n=2 and w 4600 ms ago, 4600<4500 fails, so the
// result is closed. The reply is kept ('f') when open or when it cannot go elsewhere, and
// otherwise marked 'd'.
const RedisScript& finish_script() {
    static const RedisScript* script = new RedisScript(R"lua(
local s = redis.call('HGET', KEYS[1], 's')
if s and s ~= 'p' then return {'answered', ''} end
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
local open = false
local g = ''
if s then
  g = redis.call('HGET', KEYS[1], 'g') or ''
  local n = tonumber(redis.call('HGET', KEYS[1], 'n') or '1')
  local w = tonumber(redis.call('HGET', KEYS[1], 'w') or '0')
  local trusted = tonumber(ARGV[4])
  if n > 1 then trusted = trusted - tonumber(ARGV[5]) end
  open = now - w < trusted
end
if open or ARGV[3] == '0' then
  redis.call('HSET', KEYS[1], 's', 'f', 'r', ARGV[1])
else
  redis.call('HSET', KEYS[1], 's', 'd', 'r', '')
end
redis.call('PEXPIRE', KEYS[1], ARGV[2])
if open then return {'open', g} end
return {'closed', g}
)lua");
    return *script;
}

std::string ms(std::chrono::milliseconds value) {
    return std::to_string(value.count());
}

} // namespace

RedisMessageRetries::RedisMessageRetries(const Core& core, std::shared_ptr<SharedStore> store)
    : RedisMessageRetries(core, std::move(store), Times{}) {}

// `watcher_` is declared after every member `watch()` uses, so the thread starts only once they
// exist.
RedisMessageRetries::RedisMessageRetries(const Core& core, std::shared_ptr<SharedStore> store, Times times,
                                         SteadyClock clock)
    : MessageRetries(clock), core_(core), store_(std::move(store)), times_(times), alone_(MemoryMessageRetries::Limits{}, clock),
      watcher_([this] { watch(); }) {}

// `stopping_` is set under the lock before notifying, so `watch()` either sees it before waiting
// or is woken from its wait.
RedisMessageRetries::~RedisMessageRetries() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    watcher_.join();
}

// For example, app id "wx1" and key "abc" give "wx1:retry:abc".
std::string RedisMessageRetries::record_key(const Core& core, const std::string& key) {
    return read_setting(core, SettingKey::app_id) + ":retry:" + key;
}

std::size_t RedisMessageRetries::waiting() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    // Entries for messages running here (`remote` false) are not counted.
    for (const auto& [key, local] : local_) n += local.remote ? 1 : 0;
    return n;
}

Arrival RedisMessageRetries::arrive(const std::string& key, Waiter waiter) {
    std::optional<RedisValue> reply;
    std::string record;
    // The script runs before `mutex_` is taken, so no lock is held across the network call.
    if (store_->available()) {
        record = record_key(core_, key);
        reply = store_->eval(arrive_script(), {record}, {store_->gateway_id(), ms(times_.in_progress)});
    }
    Arrival arrival;
    std::unique_lock lock(mutex_);
    auto it = local_.find(key);
    // A key unknown here goes wholly to `alone_`. A known key stays in progress here: its ticket
    // is bumped locally and the older waiter is returned as superseded.
    if (!reply || reply->items.size() != 3) {
        // Alone. A message that the shared record brought here is still
        // known here, so that its plug-ins are not called again.
        if (it == local_.end()) return alone_.arrive(key, std::move(waiter));
        arrival.state = MessageState::in_progress;
        arrival.attempt = waiter.attempt = static_cast<int>(++it->second.ticket);
        arrival.superseded = std::exchange(it->second.waiter, std::move(waiter));
        return arrival;
    }
    const std::string state = reply->items[0].as_text();
    const long long tries = reply->items[1].integer;
    arrival.attempt = waiter.attempt = static_cast<int>(tries);
    // This gateway runs the message. `remote` is false, so `watch()` skips the entry and
    // `finish()` finds it.
    if (state == "fresh") {
        local_[key] = Local{std::move(record), std::move(waiter), tries, false};
        return arrival;
    }
    if (state == "p") {
        arrival.state = MessageState::in_progress;
        // A key already known here keeps its entry: the newer connection replaces the older one
        // and takes the new n as its ticket. Otherwise the run is elsewhere, so the entry is
        // registered as remote and the watcher is woken after unlocking.
        if (it != local_.end()) {
            arrival.superseded = std::exchange(it->second.waiter, std::move(waiter));
            it->second.ticket = tries;
        } else {
            local_[key] = Local{std::move(record), std::move(waiter), tries, true};
            lock.unlock();
            wake_.notify_all();
        }
        return arrival;
    }
    if (state == "f") {
        arrival.state = MessageState::finished;
        arrival.reply = reply->items[2].as_text();
    } else {
        arrival.state = MessageState::delivered;
    }
    return arrival;
}

Completion RedisMessageRetries::finish(const std::string& key, const std::string& reply, SteadyTime now,
                                       bool deliverable_elsewhere) {
    Local local;
    {
        std::lock_guard lock(mutex_);
        auto it = local_.find(key);
        // The entry is removed under the lock before the script runs, so `watch()` cannot also
        // answer this waiter.
        if (it == local_.end()) return alone_.finish(key, reply, now, deliverable_elsewhere);
        local = std::move(it->second);
        local_.erase(it);
    }
    std::optional<RedisValue> verdict;
    if (store_->available())
        verdict = store_->eval(finish_script(), {local.record},
                               {reply, ms(times_.keep), deliverable_elsewhere ? "1" : "0", ms(kPlatformWait),
                                ms(kRetryMargin)});
    if (!verdict || verdict->items.size() != 2) {
        // Redis went away meanwhile: this gateway decides, and keeps the
        // reply for a retry that comes here.
        alone_.arrive(key, local.waiter);
        return alone_.finish(key, reply, now, deliverable_elsewhere);
    }
    Completion completion;
    completion.waiter = std::move(local.waiter);
    const std::string what = verdict->items[0].as_text();
    if (what == "answered") {
        // Another gateway ran the message too (its record had expired) and
        // answered first; this connection gets the empty answer.
        completion.outcome = FinishOutcome::already_answered;
        return completion;
    }
    // When open, the gateway named in 'g' holds the connection the platform waits on. If that is
    // another gateway, its watcher finds 'f' and sends the reply.
    const bool open = what == "open";
    if (!open)
        completion.outcome = FinishOutcome::platform_gave_up;
    else if (verdict->items[1].as_text() == store_->gateway_id())
        completion.outcome = FinishOutcome::reply_on_newest;
    else
        completion.outcome = FinishOutcome::answered_elsewhere;
    // Kept here too: a second answer to the message (a later plug-in's)
    // finds it answered, and so does a retry while Redis is away.
    alone_.keep_answer(key, reply, now, !open && deliverable_elsewhere);
    return completion;
}

void RedisMessageRetries::watch() {
    struct Watched {
        std::string key;
        std::string record;
        long long ticket;
    };
    struct Action {
        Waiter waiter;
        bool answer;  // else disconnect
        std::string body;
    };
    // Each round snapshots the remote entries, fetches their hashes in one batch without the lock,
    // then acts only on entries still remote. Answers and disconnects run unlocked.
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        std::vector<Watched> watched;
        for (const auto& [key, local] : local_)
            if (local.remote) watched.push_back({key, local.record, local.ticket});
        if (watched.empty()) {
            // With nothing to watch, sleeps until `arrive` adds a remote entry or the destructor
            // signals. A spurious wake just rebuilds the empty list.
            wake_.wait(lock);
            continue;
        }
        lock.unlock();
        std::vector<RedisCommand> commands;
        commands.reserve(watched.size());
        for (const Watched& w : watched) commands.push_back({"HMGET", w.record, "s", "r", "g", "n"});
        auto replies = store_->run_all(commands);
        lock.lock();

        std::vector<Action> actions;
        for (std::size_t i = 0; i < watched.size(); ++i) {
            auto it = local_.find(watched[i].key);
            // The entry may have been finished or erased while the lock was released.
            if (it == local_.end() || !it->second.remote) continue;
            // A failed batch leaves `state` empty, which leads to the empty answer below.
            const RedisValue* fields = replies ? &(*replies)[i] : nullptr;
            std::string state;
            if (fields && fields->items.size() == 4) state = fields->items[0].as_text();
            if (state == "p") {
                // Still in progress. A newer try elsewhere takes over: the
                // platform has dropped this connection.
                if (fields->items[2].as_text() == store_->gateway_id() || it->second.ticket != watched[i].ticket)
                    continue;
                actions.push_back({std::move(it->second.waiter), false, {}});
            } else if (state == "f") {
                actions.push_back({std::move(it->second.waiter), true, fields->items[1].as_text()});
            } else {
                // Delivered another way, gone, or Redis lost: the empty
                // answer, so that the platform does not show the user a
                // failure for a message that is being answered.
                actions.push_back({std::move(it->second.waiter), true, {}});
            }
            local_.erase(it);
        }
        lock.unlock();
        for (const Action& action : actions) {
            if (action.answer)
                answer(core_, action.waiter, action.body);
            else if (action.waiter.link)
                action.waiter.link->disconnect(action.waiter.client);
        }
        lock.lock();
        // Returns early only when stopping.
        wake_.wait_for(lock, times_.poll, [this] { return stopping_; });
    }
}

} // namespace gw
