// A plug-in's reply turned into a customer-service message. Input: the
// reply bytes. The JSON is there exactly for a text or news reply, reads
// back as JSON, and carries what the reply's elements hold.
#include "fuzz_support.h"

#include "callback/reply_xml.h"
#include "platform/customer_service.h"
#include "script/json_text.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const std::string json = gw::custom_message_json("oU", reply);
    const std::string type = gw::reply_type(reply);
    FUZZ_REQUIRE(json.empty() == (type != "text" && type != "news"));
    if (json.empty()) return 0;

    gw::JsonValue message;
    FUZZ_REQUIRE(gw::parse_json(json, message));
    FUZZ_REQUIRE(message.is_object());
    FUZZ_REQUIRE(message["touser"] == "oU");
    FUZZ_REQUIRE(message["msgtype"] == type);
    if (type == "text") {
        const std::string content = gw::xml_element_text(reply, "Content");
        // Bytes that are no UTF-8 are replaced; the rest arrives unchanged.
        if (gw::fuzz::is_utf8(content)) FUZZ_REQUIRE(message["text"]["content"] == content);
    } else {
        FUZZ_REQUIRE(message["news"]["articles"].size() == gw::xml_elements(reply, "item").size());
    }
    return 0;
}
