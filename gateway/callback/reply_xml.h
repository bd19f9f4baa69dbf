#pragma once
// Reading a plug-in's reply XML (UTF-8) as the platform does: elements by
// name, their text with CDATA sections taken as they are and the XML
// entities decoded. Only what turning a reply into a customer-service
// message needs; a marker inside a CDATA section is never taken for a tag.
#include <string>
#include <string_view>
#include <vector>

namespace gw {

// The text of the first element `name` (no attributes) in `xml`; empty
// when there is none.
std::string xml_element_text(std::string_view xml, std::string_view name);

// The inside of every element `name` in `xml`, in order, as written.
std::vector<std::string_view> xml_elements(std::string_view xml, std::string_view name);

// The reply's MsgType.
std::string reply_type(std::string_view reply_xml);

} // namespace gw
