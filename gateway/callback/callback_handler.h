#pragma once
// callback/: what the gateway does with a request from the platform: the
// decision, responses and reply XML, safe mode, the text worker, and the
// delivery of replies with the record of messages in progress.
//
// The handler of every request that reaches the callback server, in two
// steps. `decide_callback` cuts the fields out of the request, checks its
// signature against the configured Token and says what to do: answer
// nothing, send this response, or hand the text message to a worker, with
// the log lines that go before and after. `carry_out` does what the
// decision says. A step in between may change the decision (the body, say)
// before it is carried out: a request in safe mode is opened before the
// cutting step and its answers are sealed after the decision.
#include "callback/safe_mode.h"
#include "callback/text_worker.h"
#include "common/core.h"
#include "common/metrics.h"
#include "server/client_link.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gw {

// The fields of a request (local text), each cut out as text_between
// finds it; a missing one is empty.
struct CallbackFields {
    std::string signature;
    std::string timestamp;
    std::string nonce;  // the digits among its first 13 characters
    std::string echostr;
    std::string to_user;
    std::string from_user;
    std::string msg_type;
    std::string event;
    std::string msg_id;       // messages only
    std::string create_time;
    std::string event_key;    // events only, and not every one
};

// Pure: depends on the request text alone.
CallbackFields cut_callback_fields(std::string_view request);

struct TextMessage {
    std::string request_text;  // the whole request, local text
    std::string to_user;
    std::string from_user;
    std::optional<ReplySeal> reply_seal;  // safe mode: the worker seals its reply with it
    WholeMessage whole;                   // for the whole-message export; not text: offered only there
};

// A retry of one message carries the same key: FromUserName and MsgId
// (MsgId alone may repeat across users), or for an event (which has none)
// FromUserName, CreateTime and the event's name. Empty when the request
// lacks them; such a request is answered on its own.
std::string message_key(const CallbackFields& fields);

struct CallbackDecision {
    enum class Action { no_answer, respond, hand_to_worker };
    Action action = Action::no_answer;
    std::string log_request;              // local text, logged first, always
    std::vector<std::string> log_before;  // logged next, unless the request is a retry, in order
    std::string body;                     // respond: the response body as it goes on the wire
    std::vector<std::string> log_after;   // respond: logged once the response is out
    TextMessage message;                  // hand_to_worker
    std::string key;                      // respond, hand_to_worker: see message_key
    std::string user;                     // FromUserName
    std::string label;                    // names the message in log lines about its retries
    CallbackKind kind = CallbackKind::other;  // what is counted
};

// Reads the Token (and for a follow event the reply) from the core's settings.
CallbackDecision decide_callback(const Core& core, const std::string& bytes);

// For any request: a plain one goes to decide_callback as it is; one in
// safe mode is opened first (or refused with no answer, logged as
// received) and the decision on the message inside is sealed.
CallbackDecision decide_request(const Core& core, const std::string& bytes);

// A non-empty response body goes out in the platform's envelope, and the
// worker is told to seal its reply too. Empty answers stay empty.
void seal_decision(const Core& core, CallbackDecision& decision, const ReplySeal& seal);

// Logs, sends and closes, or starts the worker, as the decision says. A
// retry of a message that is in progress or answered is not taken on
// again (see message_replies.h).
void carry_out(const Core& core, CallbackDecision decision, const std::shared_ptr<ClientLink>& link, ClientId client);

// decide_request and carry_out; runs on the server's thread, once per
// complete request.
void handle_callback(const Core& core, const std::shared_ptr<ClientLink>& link, ClientId client,
                     const std::string& bytes);

} // namespace gw
