#include "http/web_request.h"

#include "common/text_routines.h"
#include "http/cookie_merge.h"
#include "http/cookie_store.h"
#include "http/request_headers.h"
#include "http/url_parts.h"
#include "http/web_transport.h"
#include "system/ascii_case.h"
#include "system/blocking_runner.h"
#include "system/local_text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace gw {
namespace {

constexpr std::string_view kRequestMarker = "Velkary";
constexpr std::string_view kResultMarker = "Velkary_OK";
constexpr std::string_view kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
constexpr std::string_view kAcceptLine =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";

std::atomic<int> g_workers_running{0};

// Blank: nothing left once its spaces (ASCII and full-width) are gone.
bool blank(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') continue;
        if (text.substr(i).starts_with("\xA1\xA1")) {
            ++i;
            continue;
        }
        return false;
    }
    return true;
}

struct RequestRecord {
    std::string url, method, proxy, user_name, password, extra_headers, post_data, cookies;
};

// Set-Cookie lines of the head go into the store for "http://" + host.
void store_cookies(const std::string& head, const std::string& host) {
    size_t pos = 0;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos) end = head.size();
        std::string_view line(head.data() + pos, end - pos);
        pos = end + 2;
        if (!starts_with_ignoring_case(line, "Set-Cookie: ")) continue;
        std::string_view cookie = line.substr(12);
        const size_t equals = cookie.find('=');
        if (equals == std::string_view::npos) continue;
        web_cookie_store().set_cookie("http://" + host, std::string(cookie.substr(0, equals)),
                                      std::string(cookie.substr(equals + 1)));
    }
}

// The Cookie line: the caller's cookies as given, then the stored ones for
// the URL whose names the caller's text does not carry.
std::string cookie_header(const std::string& cookies, const std::string& url) {
    std::string line = "Cookie: " + cookies;
    const std::string stored = web_cookie_store().cookie_line(url);
    size_t pos = 0;
    while (pos < stored.size()) {
        size_t end = stored.find("; ", pos);
        if (end == std::string::npos) end = stored.size();
        std::string piece = stored.substr(pos, end - pos);
        pos = end + 2;
        const std::string name = cookie_name(piece);
        bool given = false;
        std::string_view rest = cookies;
        while (!rest.empty() && !given) {
            size_t semicolon = rest.find(';');
            given = cookie_name(rest.substr(0, semicolon)) == name;
            rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        }
        if (!given) line += "; " + piece;
    }
    return line + "\r\n";
}

// Counts a worker for as long as it runs, and tells its runner when it ends.
class WorkerGuard {
public:
    explicit WorkerGuard(const std::shared_ptr<WebExchange>& exchange) : exchange_(exchange) { ++g_workers_running; }
    ~WorkerGuard() {
        {
            std::lock_guard lock(exchange_->mutex);
            exchange_->finished = true;
        }
        exchange_->finished_signal.notify_all();
        --g_workers_running;
    }

private:
    std::shared_ptr<WebExchange> exchange_;
};

} // namespace

std::string web_header_text(const std::string& extra_headers, const std::string& url, const std::string& method,
                            const std::string& post_data) {
    std::string text(until_nul(extra_headers));
    if (!header_text_mentions(text, "Accept: ")) text += kAcceptLine;
    if (!header_text_mentions(text, "Referer: ")) text += "Referer: " + std::string(until_nul(url)) + "\r\n";
    if (!header_text_mentions(text, "Accept-Language: ")) text += "Accept-Language: zh-cn\r\n";
    const std::string_view data = until_nul(post_data);
    if (equal_ignoring_case(until_nul(method), "POST") && !data.empty()) {
        if (!header_text_mentions(text, "Content-Type: "))
            text += "Content-Type: application/x-www-form-urlencoded\r\n";
        text += "Content-Length: " + std::to_string(data.size()) + "\r\n";
    }
    return text;
}

bool web_request_worker(const std::shared_ptr<WebExchange>& exchange) {
    if (!exchange) return false;
    WorkerGuard guard(exchange);
    try {
        RequestRecord r;
        {
            std::lock_guard lock(exchange->mutex);
            if (exchange->abandoned) return false;
            ExchangeStream& stream = exchange->stream;
            stream.seek_start();
            if (stream.read_text() != kRequestMarker) return false;
            r.url = stream.read_text();
            r.method = stream.read_text();
            r.proxy = stream.read_text();
            r.user_name = stream.read_text();
            r.password = stream.read_text();
            r.extra_headers = stream.read_text();
            r.post_data = stream.read_text();
            r.cookies = stream.read_text();
            // From here on every failure leaves the stream empty: no result.
            stream.clear();
        }

        const std::string host = url_host(r.url);
        const bool secure = url_is_secure(r.url);
        int port = url_port(r.url);
        if (port == 0) port = secure ? 443 : 80;  // no port given: the scheme's own

        TransferRequest t;
        t.url = std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + url_path(r.url);
        // The verb goes as written; empty is GET.
        if (r.method.empty() || equal_ignoring_case(r.method, "GET")) {
            t.body_kind = TransferBody::none;
            if (r.method != "GET" && !r.method.empty()) t.verb = r.method;
        } else if (equal_ignoring_case(r.method, "POST")) {
            t.body_kind = TransferBody::post;
            t.body = r.post_data;
            if (r.method != "POST") t.verb = r.method;
        } else {
            return false;  // any other verb: nothing is sent
        }
        // The proxy list names a proxy for http only; https goes direct.
        if (!blank(r.proxy) && !secure) t.proxy = r.proxy;
        // Each half goes as given, a blank one as empty text; without a user
        // name no credentials are sent.
        if (!blank(r.user_name)) {
            t.user_name = r.user_name;
            if (!blank(r.password)) t.password = r.password;
        }
        t.user_agent = std::string(kUserAgent);
        t.header_text = web_header_text(r.extra_headers, r.url, r.method, r.post_data);
        if (!trim_spaces(r.cookies).empty()) t.header_text += cookie_header(r.cookies, r.url);
        t.follow_redirects = true;
        // The Referer line carries the whole URL, an access token with it;
        // it goes to no other host.
        t.redirects_stay_on_origin = true;
        t.head_limit = web_head_limit;
        t.cancelled = [exchange] {
            std::lock_guard lock(exchange->mutex);
            return exchange->abandoned;
        };

        TransferResult result = perform_web_transfer(t);
        if (result.failed_step != TransferStep::none || !result.head_complete) return false;

        std::lock_guard lock(exchange->mutex);
        if (exchange->abandoned) return false;  // too late: dropped
        ExchangeStream& stream = exchange->stream;
        stream.clear();
        stream.write_text(kResultMarker);
        stream.write_text(result.head);
        if (!stream.write_bytes(result.body)) {
            stream.clear();
            return false;
        }
        store_cookies(result.head, host);
        return true;
    } catch (...) {
        std::lock_guard lock(exchange->mutex);
        if (!exchange->abandoned) exchange->stream.clear();
        return false;
    }
}

WebResult web_request(const WebRequest& request) {
    WebResult out;
    try {
        auto exchange = std::make_shared<WebExchange>();
        ExchangeStream& stream = exchange->stream;
        stream.write_text(kRequestMarker);
        for (const std::string* field : {&request.url, &request.method, &request.proxy, &request.user_name,
                                         &request.password, &request.extra_headers, &request.post_data,
                                         &request.cookies})
            stream.write_text(*field);

        const auto wait = std::chrono::seconds(request.timeout_seconds > 0 ? request.timeout_seconds : 90);
        const auto deadline = std::chrono::steady_clock::now() + wait;

        std::thread worker;
        try {
            worker = std::thread([exchange] { web_request_worker(exchange); });
        } catch (...) {
            return out;  // no worker, no result
        }

        // The wait itself runs as blocking work, so that on the event-loop
        // thread the loop keeps turning meanwhile.
        bool finished = false;
        run_blocking([&] {
            std::unique_lock lock(exchange->mutex);
            while (!exchange->finished && !blocking_work_abandoned()) {
                const auto now = std::chrono::steady_clock::now();
                if (now >= deadline) break;
                exchange->finished_signal.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(100)));
            }
            finished = exchange->finished;
            // From here the worker writes nothing more.
            if (!finished) exchange->abandoned = true;
        });

        if (finished) {
            worker.join();
        } else {
            // The late worker keeps its own reference to the exchange and
            // ends its transfer at its next progress check.
            worker.detach();
            out.timed_out = true;
        }

        std::lock_guard lock(exchange->mutex);
        stream.seek_start();
        // Only a result record has a head; a request record that a worker
        // never took up has none.
        if (stream.read_text() == kResultMarker) {
            out.response_headers = stream.read_text();
            std::string body = stream.read_bytes();
            if (!out.timed_out) out.body = std::move(body);
        }
        return out;
    } catch (...) {
        return out;
    }
}

std::string web_request(const std::string& url,
                        const std::string& method,
                        const std::string& proxy,
                        const std::string& user_name,
                        const std::string& password,
                        const std::string& extra_headers,
                        const std::string& post_data,
                        int timeout_seconds,
                        std::string* response_headers,
                        const std::string& cookies) {
    WebResult result = web_request(WebRequest{
        .url = url,
        .method = method,
        .proxy = proxy,
        .user_name = user_name,
        .password = password,
        .extra_headers = extra_headers,
        .post_data = post_data,
        .timeout_seconds = timeout_seconds,
        .cookies = cookies,
    });
    if (response_headers) *response_headers = std::move(result.response_headers);
    return std::move(result.body);
}

int web_request_workers_running() { return g_workers_running; }

bool wait_for_web_request_workers(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (g_workers_running > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return g_workers_running == 0;
}

} // namespace gw
