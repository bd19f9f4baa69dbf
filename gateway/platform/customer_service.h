#pragma once
// The platform's customer-service message API: a reply that no connection
// is left to carry reaches the user this way, as long as the user wrote
// within the platform's window for such messages (48 hours).
#include <functional>
#include <string>

namespace gw {

struct Core;

// The JSON form of a plug-in's reply (UTF-8 XML) for `user` (local text):
// a text reply as {"touser","msgtype":"text","text":{"content"}}, a news
// reply as {"touser","msgtype":"news","news":{"articles":[{"title",
// "description","url","picurl"}...]}}. Empty for any other reply type.
std::string custom_message_json(const std::string& user, const std::string& reply_utf8);

// Sends the reply with the access token of the settings, on the calling
// thread, and logs the outcome: sent, the platform's error code and
// message, or why no answer came. A reply of another type is logged as
// not deliverable and not sent.
// `cancelled` ends a transfer under way (the sender giving up as it stops).
void send_custom_message(const Core& core, const std::string& user, const std::string& reply_utf8,
                         std::function<bool()> cancelled = {});

} // namespace gw
