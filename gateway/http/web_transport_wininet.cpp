// The background web request's transfer over WinINet. Cookies are the web
// request's own store's business, so WinINet keeps and sends none; basic
// credentials go with the first request, as with libcurl, instead of after
// a challenge. A cancelled transfer is ended by closing its handles from a
// watcher thread, which makes WinINet's blocking calls return.
#include "http/web_transport.h"

#include "crypto/digest.h"
#include "http/request_headers.h"
#include "http/url_target.h"
#include "system/ascii_case.h"
#include "system/code_page.h"
#include "system/local_text.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include <windows.h>
#include <wininet.h>

namespace gw {
namespace {

struct Target {
    bool secure = false;
    std::string host;
    INTERNET_PORT port = 0;
    std::string object;  // path and query, escaped
};

// "http://host:port/object" or "https://..."; false for anything else.
bool split_url(std::string_view url, Target& target) {
    const std::optional<UrlTarget> parts = split_target_url(gb18030_to_utf8(url));
    if (!parts) return false;
    target.secure = parts->secure;
    target.host = utf8_to_gb18030(parts->host);
    target.port = static_cast<INTERNET_PORT>(parts->port);
    target.object = parts->target;
    return true;
}

// The three handles of one transfer. Whoever closes the session (the end of
// the transfer, or the watcher when the caller gives up) closes all three;
// the other finds them gone.
class Handles {
public:
    ~Handles() { close(); }

    void set_session(HINTERNET h) { set(session_, h); }
    void set_connection(HINTERNET h) { set(connection_, h); }
    // A redirect's request takes the place of the one before it.
    void replace_request(HINTERNET h) {
        std::lock_guard lock(mutex_);
        if (request_) InternetCloseHandle(request_);
        request_ = nullptr;
        if (closed_) {
            if (h) InternetCloseHandle(h);
            return;
        }
        request_ = h;
    }
    HINTERNET session() const { return get(session_); }
    HINTERNET connection() const { return get(connection_); }
    HINTERNET request() const { return get(request_); }
    bool closed() const { return closed_; }

    void close() {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        for (HINTERNET* h : {&request_, &connection_, &session_}) {
            if (*h) InternetCloseHandle(*h);
            *h = nullptr;
        }
    }

private:
    HINTERNET get(HINTERNET const& slot) const {
        std::lock_guard lock(mutex_);
        return slot;
    }
    void set(HINTERNET& slot, HINTERNET h) {
        std::lock_guard lock(mutex_);
        if (closed_) {
            if (h) InternetCloseHandle(h);
            return;
        }
        slot = h;
    }

    mutable std::mutex mutex_;
    std::atomic<bool> closed_{false};
    HINTERNET session_ = nullptr;
    HINTERNET connection_ = nullptr;
    HINTERNET request_ = nullptr;
};

// Polls the caller's `cancelled` while the transfer runs and closes the
// handles once it says so.
class CancelWatch {
public:
    CancelWatch(const std::function<bool()>& cancelled, Handles& handles) {
        if (!cancelled) return;
        thread_ = std::thread([this, cancelled, &handles] {
            std::unique_lock lock(mutex_);
            while (!done_) {
                if (cancelled()) {
                    handles.close();
                    return;
                }
                wake_.wait_for(lock, std::chrono::milliseconds(50));
            }
        });
    }
    ~CancelWatch() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// Each header line on its own, replacing a line of WinINet's of that name;
// a line with an empty value would go out as written, so it is left out.
bool add_headers(HINTERNET request, const std::string& header_text) {
    return for_each_header_line(header_text, [request](std::string_view line) {
        if (header_value_blank(line)) return true;
        const std::string with_end = std::string(line) + "\r\n";
        return HttpAddRequestHeadersA(request, with_end.c_str(), static_cast<DWORD>(with_end.size()),
                                      HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE) != FALSE;
    });
}

// The raw head of the final response, CR LF lines and the empty line.
bool raw_head(HINTERNET request, std::string& head) {
    DWORD size = 0;
    HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
    std::string text(size + 1, '\0');
    if (!HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, text.data(), &size, nullptr)) return false;
    text.resize(size);
    // WinINet may end the head with one line break where the wire had two.
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
    // A connection that closed without a word leaves no status line.
    if (!text.starts_with("HTTP/")) return false;
    head = text + "\r\n\r\n";
    return true;
}

int status_code(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) return 0;
    return static_cast<int>(status);
}

bool redirect_status(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool location_of(HINTERNET request, std::string& location) {
    DWORD size = 0;
    HttpQueryInfoA(request, HTTP_QUERY_LOCATION, nullptr, &size, nullptr);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
    std::string text(size + 1, '\0');
    if (!HttpQueryInfoA(request, HTTP_QUERY_LOCATION, text.data(), &size, nullptr)) return false;
    text.resize(size);
    location = std::move(text);
    return !location.empty();
}

// Where a Location leads from `from`: an absolute URL, one without its
// scheme, an absolute path, or a path beside the current one.
std::optional<Target> resolve_location(const Target& from, const std::string& location) {
    Target next;
    const std::string scheme = from.secure ? "https:" : "http:";
    if (location.find("://") != std::string::npos) {
        if (!split_url(location, next)) return std::nullopt;
        return next;
    }
    if (location.starts_with("//")) {
        if (!split_url(scheme + location, next)) return std::nullopt;
        return next;
    }
    next = from;
    // The server's bytes as they came, escaped as libcurl escapes them.
    const std::string escaped = escape_target(location);
    if (escaped.starts_with("/")) {
        next.object = escaped;
    } else {
        const std::string path = from.object.substr(0, from.object.find('?'));
        next.object = path.substr(0, path.rfind('/') + 1) + escaped;
    }
    if (const auto hash = next.object.find('#'); hash != std::string::npos) next.object.resize(hash);
    return next;
}

bool same_origin(const Target& a, const Target& b) {
    return a.secure == b.secure && a.port == b.port && equal_ignoring_case(a.host, b.host);
}

} // namespace

TransferResult perform_web_transfer(const TransferRequest& r) {
    TransferResult result;
    auto fail = [&result](TransferStep step) {
        result.failed_step = step;
        result.head_complete = false;
        return result;
    };
    try {
        Target target;
        if (!split_url(until_nul(r.url), target)) return fail(TransferStep::url);

        Handles handles;
        CancelWatch watch(r.cancelled, handles);

        const std::string agent(until_nul(r.user_agent));
        const std::string proxy(until_nul(r.proxy));
        const std::string proxy_list = "http=" + proxy;
        handles.set_session(InternetOpenA(nullptr, proxy.empty() ? INTERNET_OPEN_TYPE_DIRECT : INTERNET_OPEN_TYPE_PROXY,
                                          proxy.empty() ? nullptr : proxy_list.c_str(), nullptr, 0));
        if (!handles.session()) return fail(TransferStep::session);

        handles.set_connection(InternetConnectA(handles.session(), target.host.c_str(), target.port, nullptr, nullptr,
                                                INTERNET_SERVICE_HTTP, 0, 0));
        if (!handles.connection()) return fail(TransferStep::connect);

        std::string verb(until_nul(r.verb));
        if (verb.empty()) {
            switch (r.body_kind) {
            case TransferBody::post: verb = "POST"; break;
            case TransferBody::head_only: verb = "HEAD"; break;
            case TransferBody::upload: verb = "PUT"; break;
            case TransferBody::none: verb = "GET"; break;
            }
        }
        // WinINet would follow a redirect anywhere, the caller's lines (a
        // Referer with a token in it) included: where they must stay on the
        // origin, redirects are followed here instead.
        const bool follow_here = r.follow_redirects && r.redirects_stay_on_origin;
        // Nothing goes into WinINet's cache, so nothing comes from it.
        DWORD flags = INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTH;
        if (target.secure) flags |= INTERNET_FLAG_SECURE;
        if (!r.follow_redirects || follow_here) flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;

        // WinINet would put its User-Agent line after the caller's lines;
        // as a line of the caller's it keeps libcurl's order.
        std::string header_text;
        const std::string user(until_nul(r.user_name));
        if (!user.empty())
            header_text += "Authorization: Basic " + Digest::base64(user + ":" + std::string(until_nul(r.password))) +
                           "\r\n";
        if (!agent.empty()) header_text += "User-Agent: " + agent + "\r\n";
        header_text += until_nul(r.header_text);

        std::string body = r.body_kind == TransferBody::none || r.body_kind == TransferBody::head_only
                               ? std::string()
                               : std::string(until_nul(r.body));
        std::string head;
        for (int redirects = 0;; ++redirects) {
            handles.replace_request(HttpOpenRequestA(handles.connection(), verb.c_str(), target.object.c_str(),
                                                     "HTTP/1.1", nullptr, nullptr, flags, 0));
            if (!handles.request()) return fail(TransferStep::request);
            if (!add_headers(handles.request(), header_text)) return fail(TransferStep::headers);
            if (handles.closed()) return fail(TransferStep::send);
            if (!HttpSendRequestA(handles.request(), nullptr, 0,
                                  body.empty() ? nullptr : const_cast<char*>(body.data()),
                                  static_cast<DWORD>(body.size())))
                return fail(GetLastError() == ERROR_INTERNET_CANNOT_CONNECT ||
                                    GetLastError() == ERROR_INTERNET_NAME_NOT_RESOLVED
                                ? TransferStep::send
                                : TransferStep::receive);
            if (!raw_head(handles.request(), head)) return fail(TransferStep::receive);
            if (r.head_limit > 0 && head.size() > r.head_limit) return fail(TransferStep::receive);
            if (!follow_here) break;
            const int status = status_code(handles.request());
            std::string location;
            if (!redirect_status(status) || !location_of(handles.request(), location)) break;
            // As libcurl: ten at the most, and nothing sent off the origin.
            if (redirects == 10) return fail(TransferStep::redirects);
            const std::optional<Target> next = resolve_location(target, location);
            if (!next || !same_origin(*next, target)) return fail(TransferStep::redirects);
            target.object = next->object;
            // A 303, and a 301 or 302 after a POST, become a GET without a body.
            if (verb != "HEAD" && (status == 303 || ((status == 301 || status == 302) && verb == "POST"))) {
                verb = "GET";
                body.clear();
            }
        }
        result.head_complete = true;
        result.head = std::move(head);

        char buffer[16384];
        for (;;) {
            if (r.cancelled && r.cancelled()) return fail(TransferStep::read);
            DWORD n = 0;
            if (!InternetReadFile(handles.request(), buffer, sizeof buffer, &n)) {
                result.failed_step = TransferStep::read;
                return result;
            }
            if (n == 0) break;
            result.body.append(buffer, n);
        }
        return result;
    } catch (...) {
        return fail(TransferStep::session);
    }
}

} // namespace gw
