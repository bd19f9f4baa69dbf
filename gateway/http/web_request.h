#pragma once
// The background web request: one HTTP or HTTPS request done by a worker on
// a thread of its own while the caller waits and, on the event-loop thread,
// keeps handling window events. Runner and worker exchange a request record
// and a result record through an exchange stream. Texts are local text.
//
// The wait is counted from the start of the request. When it runs out the
// runner returns at once with an empty body; the worker's transfer is
// ended, and whatever it still finds it drops: it never writes into a
// stream the runner reads, nor stores cookies.
#include "http/exchange_stream.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace gw {

struct WebRequest {
    std::string url = {};     // http:// or https:// (TLS, port 443 unless named)
    std::string method = {};  // "GET" or "POST" in any letter case, passed as written; empty: GET
    std::string proxy = {};   // for http:// URLs; used when not blank
    std::string user_name = {};  // used when not blank
    std::string password = {};   // used when not blank
    std::string extra_headers = {};  // header lines, each ending with CR LF
    std::string post_data = {};
    int timeout_seconds = 90;  // from the start of the request; 0 or less: 90
    // Sent in a "Cookie: " line together with the stored cookies for the
    // URL, when not blank; blank: no cookies at all.
    std::string cookies = {};
};

struct WebResult {
    std::string body = {};  // empty when the worker produced no result or the wait ran out
    std::string response_headers = {};  // the raw head, CR LF lines, up to 64 KiB
    bool timed_out = false;
};

WebResult web_request(const WebRequest& request);

// The ten-argument form; `response_headers`, when given, receives the head.
std::string web_request(const std::string& url,
                        const std::string& method = {},
                        const std::string& proxy = {},
                        const std::string& user_name = {},
                        const std::string& password = {},
                        const std::string& extra_headers = {},
                        const std::string& post_data = {},
                        int timeout_seconds = 90,
                        std::string* response_headers = nullptr,
                        const std::string& cookies = {});

// What one runner shares with its worker. The worker reads and writes the
// stream only under the lock, and writes nothing once `abandoned` is set.
struct WebExchange {
    std::mutex mutex;
    ExchangeStream stream;
    bool abandoned = false;
    bool finished = false;
    std::condition_variable finished_signal;
};

// The worker's body. True when it wrote a result record.
bool web_request_worker(const std::shared_ptr<WebExchange>& exchange);

// The header text of a request before its Cookie line: `extra_headers`,
// then Accept, Referer and Accept-Language lines where it has none, and for
// a POST with data Content-Type (where it has none) and Content-Length.
std::string web_header_text(const std::string& extra_headers, const std::string& url, const std::string& method,
                            const std::string& post_data);

// Workers still running, late ones included.
int web_request_workers_running();

// Waits up to `limit` for every worker to end (late ones end their transfer
// at its next progress check); true when none runs. Called before libcurl
// is cleaned up at exit.
bool wait_for_web_request_workers(std::chrono::milliseconds limit);

// Heads larger than this are no response.
inline constexpr size_t web_head_limit = 64 * 1024;

} // namespace gw
