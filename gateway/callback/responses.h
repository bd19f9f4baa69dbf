#pragma once
// What goes back to the platform: the response head, the follow reply XML,
// and sending a response on a client link.
#include "server/client_link.h"

#include <string>

namespace gw {

struct Core;

// "HTTP/1.1 200 OK\r\n...Date: " + time text + "\r\n\r\n" + body.
std::string build_response(const Core& core, const std::string& body);

// The follow reply, in UTF-8. Texts are local text.
std::string build_text_reply(const Core& core, const std::string& content, const std::string& addressee, const std::string& sender);

// `content` as the inside of a CDATA section: a "]]>" in it would end the
// section early, so the section is split there and the text stays intact.
std::string cdata_text(const std::string& content);

// Sends the response with `body` and closes the connection, which ends it.
void send_response_and_close(const Core& core, ClientLink& link, ClientId client, const std::string& body);

} // namespace gw
