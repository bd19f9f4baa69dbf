#pragma once
// The platform's customer-service message API: a reply that no connection
// is left to carry reaches the user this way, as long as the user wrote
// within the platform's window for such messages (48 hours).
#include <string>

namespace gw {

// The JSON form of a plug-in's reply (UTF-8 XML) for `user` (local text):
// a text reply as {"touser","msgtype":"text","text":{"content"}}, a news
// reply as {"touser","msgtype":"news","news":{"articles":[{"title",
// "description","url","picurl"}...]}}. Empty for any other reply type.
std::string custom_message_json(const std::string& user, const std::string& reply_utf8);

// Sends the reply with the access token of the settings, on the calling
// thread, and logs the outcome: sent, the platform's error code and
// message, or why no answer came. A reply of another type is logged as
// not deliverable and not sent.
void send_custom_message(const std::string& user, const std::string& reply_utf8);

} // namespace gw
