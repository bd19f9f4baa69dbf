#pragma once
// What a gateway counts of its own work for the operator: every part that
// has something to count calls the core's `metrics`, which is null unless
// someone watches (--admin, or a service manager). The counting itself and
// the page it is read from live in admin/.
#include <string_view>

namespace gw {

enum class CallbackKind { verification, text, event, other };
enum class CallbackOutcome { answered, refused_signature, empty_answer, turned_away };
enum class PluginFault { crash, timeout };

// The kind of a callback by its MsgType: none is a verification.
inline CallbackKind callback_kind(std::string_view msg_type) {
    if (msg_type.empty()) return CallbackKind::verification;
    if (msg_type == "text") return CallbackKind::text;
    if (msg_type == "event") return CallbackKind::event;
    return CallbackKind::other;
}

// Called from any thread; never throws.
class Metrics {
public:
    virtual ~Metrics() = default;
    // Once per callback that is not a folded retry.
    virtual void callback(CallbackKind kind, CallbackOutcome outcome) noexcept = 0;
    // A retry answered from the record: "waits" (for the first call), "kept"
    // (the kept reply) or "delivered" (the empty answer).
    virtual void retry_folded(std::string_view outcome) noexcept = 0;
    // A customer-service message: "sent", "refused" (with the platform's
    // errcode), "no_answer" or "cannot_carry".
    virtual void customer_service_send(std::string_view outcome, std::string_view errcode = {}) noexcept = 0;
    // An access-token fetch from the platform, and whether it gave a token.
    virtual void token_refresh(bool ok) noexcept = 0;
    // One request to the platform's API: `api` is its path without the
    // query ("/cgi-bin/menu/get"); `errcode` is "0" for success, the
    // platform's code, or "none" when no answer came.
    virtual void platform_call(std::string_view api, std::string_view errcode) noexcept = 0;
    // A call of a plug-in (its file name, local text) by the text worker
    // begins, and how long it took once it ended, however it ended.
    virtual void plugin_call_began(std::string_view plugin) noexcept = 0;
    virtual void plugin_call(std::string_view plugin, double seconds) noexcept = 0;
    // A plug-in's host that died in a call or was killed past the deadline.
    virtual void plugin_fault(std::string_view plugin, PluginFault fault) noexcept = 0;
};

} // namespace gw
