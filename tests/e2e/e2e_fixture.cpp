/*
 * Builds what the end-to-end tests send and check: the configuration file, installed plug-ins,
 * signed verification and message requests, message XML, and a matcher for the gateway's fixed
 * response head. GatewayTest::start launches the gateway binary in the test's home directory, and
 * TearDown stops it and requires a normal exit with status 0. Both request builders sign with the
 * same fixed timestamp, and the verification request also uses a fixed nonce, so a test can
 * recompute the signature that the log shows.
 */
#include "e2e/e2e_fixture.h"

#include "common/text_routines.h"
#include "support/eventually.h"

#include <atomic>
#include <regex>

#include <sys/wait.h>

namespace gw::test {

void write_config(const std::filesystem::path& home, const std::vector<std::pair<std::string, std::string>>& keys) {
    // Each call replaces the whole file: a section header, then one key=value line per pair, ended
    // by CRLF.
    std::string text = "[公众号配置]\r\n";
    for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
    // The file name follows the file system (UTF-8); the content is code page 936.
    write_file(home / "配置.ini", utf8_to_local(text));
}

void install_plugins(const std::filesystem::path& home,
                     const std::vector<std::pair<std::filesystem::path, std::string>>& plugins) {
    // The plugin directory is created if needed, and a copy with the same name replaces the old
    // file.
    std::filesystem::create_directories(home / "plugin");
    for (const auto& [source, name] : plugins)
        std::filesystem::copy_file(source, home / "plugin" / name, std::filesystem::copy_options::overwrite_existing);
}

std::filesystem::path test_plugin(const std::string& name) {
    return std::filesystem::path(GATEWAY_TEST_PLUGIN_DIR) / (name + ".dll");
}

std::string verification_request(const std::string& token, const std::string& echostr, const std::string& signature) {
    const std::string timestamp = "1514160000", nonce = "1234567890";
    // An empty signature means "sign properly"; any other value is sent as given, which lets tests
    // send bad signatures.
    std::string sig = signature.empty() ? platform_signature(token, timestamp, nonce) : signature;
    return "GET /wx?signature=" + sig + "&echostr=" + echostr + "&timestamp=" + timestamp + "&nonce=" + nonce +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla/4.0\r\nAccept: */*\r\n\r\n";
}

std::string message_request(const std::string& token, const std::string& xml, const std::string& nonce) {
    // Content-Length counts the bytes of the UTF-8 xml, so Chinese content is counted by its
    // encoded size.
    return "POST /wx?" + signed_query(token, "1514160000", nonce) +
           "&openid=oUSER HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nContent-Length: " +
           std::to_string(xml.size()) + "\r\n\r\n" + xml;
}

std::string text_message_xml(const std::string& content, const std::string& from_user, const std::string& to_user,
                             const std::string& msg_id) {
    // The counter is shared by every test in the process, so each text message built without an id
    // gets a MsgId no earlier one used.
    static std::atomic<unsigned long long> next_id{6502154849185869100ULL};
    const std::string id = msg_id.empty() ? std::to_string(next_id++) : msg_id;
    return "<xml><ToUserName><![CDATA[" + to_user + "]]></ToUserName><FromUserName><![CDATA[" + from_user +
           "]]></FromUserName><CreateTime>1514160000</CreateTime><MsgType><![CDATA[text]]></MsgType>"
           "<Content><![CDATA[" + content + "]]></Content><MsgId>" + id + "</MsgId></xml>";
}

std::string event_xml(const std::string& event, const std::string& from_user, const std::string& to_user,
                      const std::string& create_time) {
    return "<xml><ToUserName><![CDATA[" + to_user + "]]></ToUserName><FromUserName><![CDATA[" + from_user +
           "]]></FromUserName><CreateTime>" + create_time + "</CreateTime><MsgType><![CDATA[event]]></MsgType>"
           "<Event><![CDATA[" + event + "]]></Event></xml>";
}

// The head must match byte for byte up to Date, and the date must be "Day, D-Mon-YYYY H:M:S GMT"
// with no leading zeros on day or time; after the blank line the body must equal body exactly.
testing::AssertionResult is_gateway_response(const std::string& response, const std::string& body) {
    static const std::string head =
        "HTTP/1.1 200 OK\r\nServer: WebServer1.0\r\nContent-Type: textml; charset=utf-8\r\nDate: ";
    static const std::regex date("(Sun|Mon|Tue|Wed|Thu|Fri|Sat), [1-9][0-9]?-"
                                 "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-[0-9]{4} "
                                 "(0|[1-9][0-9]?):(0|[1-9][0-9]?):(0|[1-9][0-9]?) GMT");
    if (response.compare(0, head.size(), head) != 0)
        return testing::AssertionFailure() << "head differs: " << testing::PrintToString(response);
    size_t blank = response.find("\r\n\r\n", head.size());
    if (blank == std::string::npos) return testing::AssertionFailure() << "no blank line";
    std::string time = response.substr(head.size(), blank - head.size());
    if (!std::regex_match(time, date)) return testing::AssertionFailure() << "bad time text: " << time;
    if (response.substr(blank + 4) != body)
        return testing::AssertionFailure() << "body " << testing::PrintToString(response.substr(blank + 4))
                                           << " != " << testing::PrintToString(body);
    return testing::AssertionSuccess();
}

void GatewayTest::start(const std::vector<std::string>& extra_args) {
    gateway_ = std::make_unique<GatewayProcess>(GATEWAY_BINARY, home_.path(), extra_args);
    ASSERT_NE(gateway_->port(), 0) << "gateway did not start";
}

// A test that never called start has no process to stop; otherwise stop returns a wait status,
// which must show a normal exit with code 0.
void GatewayTest::TearDown() {
    if (!gateway_) return;
    int status = gateway_->stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "wait status " << status << "\n" << gateway_->errors();
}

bool wait_for_file(const std::filesystem::path& path, const std::string& text) {
    // Polls for up to 20 seconds, reading the whole file again on each try.
    return eventually([&] { return read_file(path).find(text) != std::string::npos; }, std::chrono::seconds(20));
}

const std::vector<OtherMessage>& other_messages() {
    // Each entry pairs an incoming XML with the log line it should produce; the list is built once
    // and shared.
    static const std::vector<OtherMessage> messages = {
        {"<xml><ToUserName><![CDATA[gh_ACCOUNT]]></ToUserName><FromUserName><![CDATA[oVIEW]]></FromUserName>"
         "<CreateTime>1514160004</CreateTime><MsgType><![CDATA[event]]></MsgType><Event><![CDATA[VIEW]]></Event>"
         "<EventKey><![CDATA[https://example.invalid/菜单?a=1&b=2]]></EventKey><MenuId>208379533</MenuId></xml>",
         "收到VIEW事件：oVIEW，EventKey：https://example.invalid/菜单?a=1&b=2"},
        {"<xml><ToUserName><![CDATA[gh_ACCOUNT]]></ToUserName><FromUserName><![CDATA[oLOC]]></FromUserName>"
         "<CreateTime>1514160003</CreateTime><MsgType><![CDATA[event]]></MsgType><Event><![CDATA[LOCATION]]></Event>"
         "<Latitude>23.137466</Latitude><Longitude>113.352425</Longitude><Precision>119.385040</Precision></xml>",
         "收到LOCATION事件：oLOC"},
        {"<xml><ToUserName><![CDATA[gh_ACCOUNT]]></ToUserName><FromUserName><![CDATA[oPIC]]></FromUserName>"
         "<CreateTime>1514160002</CreateTime><MsgType><![CDATA[image]]></MsgType>"
         "<PicUrl><![CDATA[https://example.invalid/p.jpg]]></PicUrl><MediaId><![CDATA[media_id]]></MediaId>"
         "<MsgId>6502000000000000001</MsgId></xml>",
         "收到image消息：oPIC"},
        {"<xml><ToUserName><![CDATA[gh_ACCOUNT]]></ToUserName><FromUserName><![CDATA[oVOICE]]></FromUserName>"
         "<CreateTime>1514160005</CreateTime><MsgType><![CDATA[voice]]></MsgType>"
         "<MediaId><![CDATA[media_id]]></MediaId><Format><![CDATA[amr]]></Format>"
         "<Recognition><![CDATA[好的👍，明天见]]></Recognition><MsgId>6502000000000000002</MsgId></xml>",
         "收到voice消息：oVOICE"},
    };
    return messages;
}

} // namespace gw::test
