// The background web request over TLS against a loopback server with a
// certificate of a test CA.
#include "http/web_request.h"

#include "support/mock_http_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "test_pki.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace gw::test;
using gw::WebRequest;

class WebRequestTls : public testing::Test {
protected:
    TestPki pki_ = make_test_pki();
    TempDir dir_;
    MockHttpServer server_{[](const MockRequest&) { return http_reply("200 OK", "secure"); }, &pki_.server};
};

TEST_F(WebRequestTls, HttpsGoesOverTlsWithTheCertificateChecked) {
    write_file(dir_ / "ca.pem", pki_.ca_certificate_pem);
    ScopedEnv ca("GATEWAY_CA_FILE", (dir_ / "ca.pem").string());
    ASSERT_TRUE(server_.base_url().starts_with("https://"));
    const std::string url = server_.base_url() + "/cgi-bin/menu/create?access_token=T";
    EXPECT_EQ(gw::web_request(WebRequest{.url = url, .method = "POST", .post_data = "{}"}).body, "secure");
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].request_line, "POST /cgi-bin/menu/create?access_token=T HTTP/1.1");
    EXPECT_EQ(server_.requests()[0].body, "{}");
}

TEST_F(WebRequestTls, UntrustedCertificateGivesNoResult) {
    write_file(dir_ / "other.pem", make_test_pki("Unrelated CA").ca_certificate_pem);
    ScopedEnv ca("GATEWAY_CA_FILE", (dir_ / "other.pem").string());
    std::string head = "(untouched)";
    EXPECT_EQ(gw::web_request(server_.base_url() + "/", "GET", {}, {}, {}, {}, {}, 5, &head), "");
    EXPECT_EQ(head, "");
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(WebRequestTls, PlainHttpToATlsPortGetsNoResult) {
    // http:// stays plain, even to a port that speaks TLS.
    std::string url = server_.base_url();
    url.replace(0, 5, "http");
    EXPECT_EQ(gw::web_request(WebRequest{.url = url + "/", .timeout_seconds = 5}).body, "");
}

} // namespace
