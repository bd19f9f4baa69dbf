#pragma once
// Text messages go to the plug-ins on worker threads; the
// first reply that is XML goes back to the platform.
#include "callback/message_replies.h"
#include "callback/safe_mode.h"
#include "common/metrics.h"
#include "server/client_link.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gw {

// What the whole-message export gets, and whether the message is text (every
// plug-in is offered it) or another message or event (only plug-ins with
// that export are).
struct WholeMessage {
    std::string xml;  // UTF-8, as the platform sent it (opened in safe mode)
    bool text = true;
    CallbackKind kind = CallbackKind::text;  // what is counted
};

// Returns at once; nobody waits for the worker, which runs on a thread of a
// pool and keeps the core alive while it runs. Texts are local text. The
// answer goes to `address` through `deliver_reply`; with a seal in it (a
// request that came in safe mode) the reply goes out sealed. While the
// core's worker limit of workers are running, a further message is
// answered empty at once instead and logged as turned away with its
// sender: a flood of messages (or a plug-in that hangs) must not pile up
// threads without end.
void start_text_worker(const Core& core, MessageAddress address, std::string request_text, std::string to_user,
                       std::string from_user, WholeMessage whole = {});
// The same for a message not admitted yet, whose record may wait on the
// network: the worker admits it first (admit_message), so that the
// server's thread never waits for Redis. A retry is logged and answered
// there and the worker ends; a first arrival has `log_before` logged and
// goes on to the plug-ins. At the worker limit the admission still runs
// on a thread of the pool, outside the limit: a retry is folded as
// always, a first arrival is turned away. Only while as many admissions
// as the limit wait too (Redis hangs under a flood) is a message turned
// away unasked.
void start_admitting_text_worker(const Core& core, MessageAddress address, std::vector<std::string> log_before,
                                 std::string request_text, std::string to_user, std::string from_user,
                                 WholeMessage whole = {});
// Runs `task` on a thread of the workers' pool outside the worker limit,
// for short work that may wait for Redis (the admission of an event
// answered at once); the host's wait for the workers waits for it too.
// False when no thread could be had, or as many such tasks as the worker
// limit run already: it then does not run.
bool run_brief_task(const Core& core, std::function<void()> task);
// The same for a message that is not tracked: the answer goes on `client`.
void start_text_worker(const Core& core, std::shared_ptr<ClientLink> link, ClientId client, std::string request_text,
                       std::string to_user, std::string from_user, std::optional<ReplySeal> seal = {});

// The worker itself, run on the calling thread (tests call it directly).
// `answer` gets every XML reply in turn, or the empty body once when none
// came; the first answer is the one that counts. `message_key` is the
// message's key in the record (empty: not tracked).
// True when a plug-in gave an XML reply, false for the empty answer.
bool run_text_worker(const Core& core, const std::function<void(const std::string& body)>& answer,
                     const std::string& request_text, const std::string& to_user, const std::string& from_user,
                     const std::string& message_key = {}, const WholeMessage& whole = {});
void run_text_worker(const Core& core, ClientLink& link, ClientId client, const std::string& request_text,
                     const std::string& to_user, const std::string& from_user, const ReplySeal* seal = nullptr);

// Waits until none of the core's workers runs or `timeout` has passed;
// true when none runs. A host calls it as it ends, so that workers end
// before what they use goes.
bool wait_for_text_workers(const Core& core, std::chrono::milliseconds timeout);

} // namespace gw
