// HTTPS: the server's certificate is checked against the CA store, which
// GATEWAY_CA_FILE can name.
#include "http/http_client.h"

#include "common/text_routines.h"
#include "support/scoped_env.h"
#include "support/mock_http_server.h"
#include "support/temp_dir.h"
#include "test_pki.h"

#include <gtest/gtest.h>

namespace {

using namespace gw::test;

// Holds what fetch returns: the body text and the status line, with a missing status turned into
// an empty string so tests can compare directly.
struct TlsRun {
    std::string result;
    std::string status_text;
};

// Each request gets a two-second timeout, so a stalled handshake fails the test quickly.
TlsRun fetch(const std::string& url) {
    gw::HttpResult result = gw::http_request(gw::HttpRequest{.url = url, .timeout_seconds = 2});
    return {result.text, result.status_text.value_or("")};
}

// Members are built in declaration order. pki_ must come first because server_ takes the address
// of pki_.server for its certificate.
class HttpRequestTls : public testing::Test {
protected:
    TestPki pki_ = make_test_pki();
    TempDir dir_;
    MockHttpServer server_{[](const MockRequest&) { return http_reply("200 OK", "secure"); }, &pki_.server};
};

TEST_F(HttpRequestTls, SucceedsWithTheServersCaTrusted) {
    write_file(dir_ / "ca.pem", pki_.ca_certificate_pem);
    ScopedEnv ca("GATEWAY_CA_FILE", (dir_ / "ca.pem").string());
    TlsRun run = fetch(server_.base_url() + "/token");
    EXPECT_EQ(run.result, "secure");
    EXPECT_EQ(run.status_text, "200 OK");
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].request_line, "GET /token HTTP/1.1");
}

// A CA from a separate make_test_pki call has its own key, so the server's chain cannot verify.
// The empty request log shows the server never recorded a request.
TEST_F(HttpRequestTls, FailsWith711WhenTheCaIsNotTrusted) {
    write_file(dir_ / "other.pem", make_test_pki("Unrelated CA").ca_certificate_pem);
    ScopedEnv ca("GATEWAY_CA_FILE", (dir_ / "other.pem").string());
    TlsRun run = fetch(server_.base_url() + "/token");
    EXPECT_EQ(run.result, "");
    EXPECT_EQ(run.status_text, gw::utf8_to_local("711 发送请求失败!"));
    EXPECT_TRUE(server_.requests().empty());
}

} // namespace
