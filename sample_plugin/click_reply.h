#pragma once
// The sample plug-in 菜单: a menu click gets a text reply that names the
// button's key. Plain C++ on the message XML in UTF-8, as the whole-message
// export gets it.
#include <string>
#include <string_view>

namespace sample {

// The text of <name> in `xml`, inside CDATA or not; empty when missing.
std::string xml_field(std::string_view xml, std::string_view name);

// The reply to a CLICK event, sent at `create_time` (Unix seconds); empty
// for any other message or event.
std::string click_reply(std::string_view message_xml, long long create_time);

} // namespace sample
