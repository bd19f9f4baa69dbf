#pragma once
// One HTTP or HTTPS transfer over libcurl: the core that both the HTTP
// client and the background web request stand on. It runs on the calling
// thread until the transfer has ended, never throws, and says which step
// failed. HTTPS servers are checked against the CA store; GATEWAY_CA_FILE,
// when set and not empty, names a PEM file of CA certificates to use
// instead (tests trust a CA of their own with it).
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace gw {

enum class TransferBody {
    none,       // GET
    post,       // the body as a POST body (with any verb)
    upload,     // the body as a PUT upload
    head_only,  // HEAD: no body is read
};

struct TransferRequest {
    std::string url = {};  // local text; an absolute http:// or https:// URL
    TransferBody body_kind = TransferBody::none;
    std::string verb = {};  // sent as written instead of libcurl's verb, when not empty
    std::string body = {};
    // Header lines, each ending with CR LF. A line replaces libcurl's own
    // line of that name; libcurl adds no Accept, Content-Type or Expect
    // line of its own.
    std::string header_text = {};
    std::string user_agent = {};  // empty: none (unless in header_text)
    std::string proxy = {};       // empty: no proxy, not even from the environment
    std::string user_name = {};   // not empty: basic credentials for the server
    std::string password = {};
    std::string proxy_user_name = {};  // not empty: basic credentials for the proxy
    std::string proxy_password = {};
    bool follow_redirects = true;  // up to ten
    // A redirect to another scheme, host or port ends the transfer before
    // anything is sent there: the header lines (a Referer holding the URL
    // among them) would go along.
    bool redirects_stay_on_origin = false;
    bool cookie_engine = false;    // keeps cookies across the redirects of this call
    std::chrono::seconds connect_timeout{0};  // 0: libcurl's own
    // Once the request is out, how long no byte may move; 0: no limit.
    std::chrono::seconds stall_timeout{0};
    // Polled during the transfer; true ends it as a failure.
    std::function<bool()> cancelled = {};
    // The final head may hold at most this many bytes; 0: no limit.
    size_t head_limit = 0;
};

enum class TransferStep {
    none,         // the transfer went through
    service,      // libcurl could not be initialised
    url,          // the URL is no absolute http or https URL
    session,
    connect,
    request,
    timeouts,
    credentials,
    cookies,
    redirects,
    headers,
    send,     // nothing went out: resolving, connecting, TLS
    receive,  // the request went out, no final head came back (or too large)
    read,     // the body broke off after the final head
};

struct TransferResult {
    TransferStep failed_step = TransferStep::none;
    bool head_complete = false;
    // The final head: the status line and header lines, each ending with
    // CR LF, then the empty line. Not an interim 1xx head, nor a redirect
    // that was followed.
    std::string head = {};
    std::string body = {};  // the bytes as received
};

TransferResult perform_transfer(const TransferRequest& request);

// The transport's process-wide set-up: once in main before any thread
// starts, and its end once no transfer runs any more.
void transfer_global_init();
void transfer_global_cleanup();

} // namespace gw
