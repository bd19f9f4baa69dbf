#include "http/transfer.h"

#include "common/text_routines.h"
#include "http/request_headers.h"
#include "http/url_target.h"
#include "system/ascii_case.h"
#include "system/blocking_runner.h"
#include "system/local_text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

namespace gw {
namespace {

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlFree {
    void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

// main() initialises libcurl before any thread starts; tests and other
// hosts that skip it still get exactly one initialisation.
bool curl_ready() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

// Splits an absolute http or https URL (local text) into `url`. False for
// any other scheme, a missing host or a bad port.
bool split_url(CURLU* url, const std::string& local_url) {
    std::string text = local_to_utf8(local_url);
    size_t colon = text.find(':');
    // libcurl forgives "http:/host" and "http:///host"; a URL without an
    // authority of its own is refused here.
    if (colon == std::string::npos || text.compare(colon, 3, "://") != 0 || text.size() <= colon + 3 ||
        text[colon + 3] == '/')
        return false;
    if (curl_url_set(url, CURLUPART_URL, text.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK) return false;

    char* raw = nullptr;
    if (curl_url_get(url, CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return false;
    CurlText scheme(raw);
    if (std::strcmp(scheme.get(), "http") != 0 && std::strcmp(scheme.get(), "https") != 0) return false;

    raw = nullptr;
    if (curl_url_get(url, CURLUPART_HOST, &raw, 0) != CURLUE_OK) return false;
    CurlText host(raw);
    if (!host || !*host) return false;

    raw = nullptr;
    if (curl_url_get(url, CURLUPART_PORT, &raw, 0) == CURLUE_OK) {
        CurlText port(raw);
        if (std::strcmp(port.get(), "0") == 0) return false;
    }

    // Credentials come from their own arguments only, never from the URL.
    if (curl_url_set(url, CURLUPART_USER, nullptr, 0) != CURLUE_OK ||
        curl_url_set(url, CURLUPART_PASSWORD, nullptr, 0) != CURLUE_OK)
        return false;

    for (CURLUPart part : {CURLUPART_PATH, CURLUPART_QUERY}) {
        raw = nullptr;
        if (curl_url_get(url, part, &raw, 0) != CURLUE_OK) continue;
        CurlText value(raw);
        std::string escaped = escape_target(value.get());
        if (curl_url_set(url, part, escaped.c_str(), 0) != CURLUE_OK) return false;
    }
    return true;
}

// What the callbacks gather during one transfer. The transfer may run on a
// helper thread; the caller reads this only after it has ended.
struct Transfer {
    bool follow_redirects = true;
    CURL* easy = nullptr;
    std::string origin;     // not empty: every request must go to this origin
    bool left_origin = false;  // a redirect led elsewhere and was not sent
    bool request_started = false;  // a connection stood and a request went out
    // The send and receive time-out: how long no byte may move.
    std::chrono::steady_clock::duration stall_limit{};
    std::chrono::steady_clock::time_point last_progress{};
    curl_off_t bytes_in = 0;  // head and body bytes received
    curl_off_t progress_in = -1, progress_out = -1;
    std::string head;              // the head being read, or the last one read
    bool reading_head = false;
    bool head_complete = false;
    int status = 0;
    bool head_has_location = false;
    std::string body;
    std::string_view upload;       // the PUT body
    size_t upload_position = 0;
    const std::function<bool()>* cancelled = nullptr;
    size_t head_limit = 0;
    bool head_too_large = false;

    // The head that the body belongs to: not an interim 1xx head, and not
    // a redirect that libcurl goes on to follow.
    bool final_head_received() const {
        if (!head_complete || (status >= 100 && status < 200)) return false;
        return !(follow_redirects && status >= 300 && status < 400 && head_has_location);
    }
};

int status_of(std::string_view status_line) {
    size_t blank = status_line.find(' ');
    if (blank == std::string_view::npos) return 0;
    int code = 0;
    for (size_t i = blank + 1; i < status_line.size() && i < blank + 4; ++i) {
        char c = status_line[i];
        if (c < '0' || c > '9') return 0;
        code = code * 10 + (c - '0');
    }
    return code;
}

// libcurl hands over each head line as it arrives, of every head: interim
// 1xx heads, redirects followed, the final one, and trailers after the body.
size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    const size_t total = size * count;
    try {
        t.bytes_in += static_cast<curl_off_t>(total);
        std::string_view line(data, total);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (!t.reading_head) {
            if (!line.starts_with("HTTP/")) return total;  // a trailer
            t.reading_head = true;
            t.head_complete = false;
            t.head.clear();
            t.status = status_of(line);
            t.head_has_location = false;
        } else if (t.head_limit && t.head.size() + line.size() + 2 > t.head_limit) {
            t.head_too_large = true;
            return 0;  // aborts the transfer
        } else if (line.empty()) {
            t.head += "\r\n";
            t.reading_head = false;
            t.head_complete = true;
            return total;
        } else if (starts_with_ignoring_case(line, "Location:") && !trim_blanks(line.substr(9)).empty()) {
            t.head_has_location = true;
        }
        t.head.append(line);
        t.head += "\r\n";
        return total;
    } catch (...) {
        return 0;  // aborts the transfer
    }
}

size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    try {
        t.bytes_in += static_cast<curl_off_t>(size * count);
        t.body.append(data, size * count);
        return size * count;
    } catch (...) {
        return 0;
    }
}

size_t on_upload(char* buffer, size_t size, size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    size_t n = std::min(size * count, t.upload.size() - t.upload_position);
    std::memcpy(buffer, t.upload.data() + t.upload_position, n);
    t.upload_position += n;
    return n;
}

// A redirect that keeps the method sends the body again.
int on_upload_seek(void* user, curl_off_t offset, int origin) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > t.upload.size()) return CURL_SEEKFUNC_FAIL;
    t.upload_position = static_cast<size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

// "scheme://host:port" of an absolute URL in UTF-8, the host in lower
// case; empty when it cannot be read.
std::string origin_of(const char* url) {
    std::unique_ptr<CURLU, UrlCleanup> parsed(curl_url());
    if (!parsed || !url || curl_url_set(parsed.get(), CURLUPART_URL, url, CURLU_ALLOW_SPACE) != CURLUE_OK) return {};
    std::string origin;
    for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        char* raw = nullptr;
        if (curl_url_get(parsed.get(), part, &raw, CURLU_DEFAULT_PORT) != CURLUE_OK) return {};
        CurlText value(raw);
        origin += value.get();
        origin += part == CURLUPART_SCHEME ? "://" : part == CURLUPART_HOST ? ":" : "";
    }
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return origin;
}

int on_request_start(void* user, char*, char*, int, int) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    if (!t.origin.empty()) {
        // Before each request, the first one and every redirect followed.
        char* url = nullptr;
        if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK) url = nullptr;
        std::string here;
        try {
            here = origin_of(url);
        } catch (...) {
        }
        if (here != t.origin) {
            t.left_origin = true;
            return CURL_PREREQFUNC_ABORT;
        }
    }
    t.request_started = true;
    t.last_progress = std::chrono::steady_clock::now();
    return CURL_PREREQFUNC_OK;
}

// Called about once a second even when nothing moves. Connecting has its
// own time-out; once a request is out, the transfer ends when no byte has
// moved either way for the time-out.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t bytes_out) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    if (blocking_work_abandoned()) return 1;  // the program is ending
    try {
        if (t.cancelled && *t.cancelled && (*t.cancelled)()) return 1;
    } catch (...) {
        return 1;
    }
    auto now = std::chrono::steady_clock::now();
    if (!t.request_started || t.bytes_in != t.progress_in || bytes_out != t.progress_out) {
        t.progress_in = t.bytes_in;
        t.progress_out = bytes_out;
        t.last_progress = now;
        return 0;
    }
    return t.stall_limit.count() > 0 && now - t.last_progress >= t.stall_limit ? 1 : 0;
}

template <typename T>
bool set(CURL* easy, CURLoption option, T value) {
    return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

bool is_header_named(std::string_view line, std::string_view name) {
    size_t colon = line.find(':');
    std::string_view field = trim_blanks(line.substr(0, colon));
    return field.size() == name.size() && starts_with_ignoring_case(field, name);
}

// The header text as libcurl's list. A caller's line replaces libcurl's own
// line of that name; libcurl's own Accept, Content-Type and Expect lines
// are suppressed when the text has none, so only the lines we chose go out
// besides Host (and Content-Length with a body). False for a line without
// a colon.
bool header_list(const std::string& header_text, std::unique_ptr<curl_slist, SlistCleanup>& list) {
    bool has_accept = false, has_content_type = false, has_expect = false;
    auto append = [&list](const std::string& line) {
        curl_slist* next = curl_slist_append(list.get(), line.c_str());
        if (!next) return false;
        list.release();
        list.reset(next);
        return true;
    };
    const bool lines_ok = for_each_header_line(header_text, [&](std::string_view line) {
        has_accept = has_accept || is_header_named(line, "Accept");
        has_content_type = has_content_type || is_header_named(line, "Content-Type");
        has_expect = has_expect || is_header_named(line, "Expect");
        return append(std::string(line));
    });
    if (!lines_ok) return false;
    // "Name:" with nothing after it keeps libcurl from adding that line.
    if (!has_accept && !append("Accept:")) return false;
    if (!has_content_type && !append("Content-Type:")) return false;
    if (!has_expect && !append("Expect:")) return false;
    return true;
}

// Which step a transfer error belongs to: before any request went out
// (resolving, connecting, TLS) it is the send; after that, until the final
// head has arrived, the response; after it, the body.
TransferStep failed_step(const Transfer& t) {
    if (t.left_origin) return TransferStep::redirects;
    if (t.head_too_large) return TransferStep::receive;
    if (t.final_head_received()) return TransferStep::read;
    return t.request_started ? TransferStep::receive : TransferStep::send;
}

} // namespace

TransferResult perform_transfer(const TransferRequest& r) {
    TransferResult result;
    try {
        auto fail = [&result](TransferStep step) {
            result.failed_step = step;
            return result;
        };
        if (!curl_ready()) return fail(TransferStep::service);

        std::unique_ptr<CURLU, UrlCleanup> parsed(curl_url());
        if (!parsed || !split_url(parsed.get(), r.url)) return fail(TransferStep::url);

        // The session. For a plain URL the proxy is asked in absolute form,
        // for https through CONNECT. An empty name also keeps libcurl from
        // taking a proxy from the environment.
        std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
        if (!easy) return fail(TransferStep::session);
        CURL* h = easy.get();
        Transfer transfer;
        transfer.follow_redirects = r.follow_redirects;
        transfer.easy = h;
        transfer.head_limit = r.head_limit;
        if (r.cancelled) transfer.cancelled = &r.cancelled;
        const std::string proxy_name(until_nul(r.proxy));
        const std::string user_agent(until_nul(r.user_agent));
        const char* ca_file = std::getenv("GATEWAY_CA_FILE");
        bool session = set(h, CURLOPT_NOSIGNAL, 1L) && set(h, CURLOPT_PROTOCOLS_STR, "http,https") &&
                       set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
                       set(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
                       set(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
                       set(h, CURLOPT_HEADERFUNCTION, on_header) && set(h, CURLOPT_HEADERDATA, &transfer) &&
                       set(h, CURLOPT_WRITEFUNCTION, on_body) && set(h, CURLOPT_WRITEDATA, &transfer) &&
                       set(h, CURLOPT_PREREQFUNCTION, on_request_start) &&
                       set(h, CURLOPT_PREREQDATA, &transfer) && set(h, CURLOPT_PROXY, proxy_name.c_str());
        if (session && ca_file && *ca_file) session = set(h, CURLOPT_CAINFO, ca_file);
        if (session && !user_agent.empty()) session = set(h, CURLOPT_USERAGENT, user_agent.c_str());
        if (!session) return fail(TransferStep::session);

        if (!set(h, CURLOPT_CURLU, parsed.get())) return fail(TransferStep::connect);
        if (r.redirects_stay_on_origin && r.follow_redirects) {
            char* first = nullptr;
            if (curl_url_get(parsed.get(), CURLUPART_URL, &first, 0) != CURLUE_OK) return fail(TransferStep::redirects);
            CurlText first_url(first);
            transfer.origin = origin_of(first_url.get());
            if (transfer.origin.empty()) return fail(TransferStep::redirects);
        }

        // The verb and the body.
        const std::string body(until_nul(r.body));
        const auto body_size = static_cast<curl_off_t>(body.size());
        const std::string verb(until_nul(r.verb));
        bool request = false;
        switch (r.body_kind) {
        case TransferBody::post:
            request = set(h, CURLOPT_POSTFIELDSIZE_LARGE, body_size) && set(h, CURLOPT_POSTFIELDS, body.c_str());
            break;
        case TransferBody::head_only:
            request = set(h, CURLOPT_NOBODY, 1L);
            break;
        case TransferBody::upload:
            transfer.upload = body;
            request = set(h, CURLOPT_UPLOAD, 1L) && set(h, CURLOPT_READFUNCTION, on_upload) &&
                      set(h, CURLOPT_READDATA, &transfer) && set(h, CURLOPT_SEEKFUNCTION, on_upload_seek) &&
                      set(h, CURLOPT_SEEKDATA, &transfer) && set(h, CURLOPT_INFILESIZE_LARGE, body_size);
            break;
        case TransferBody::none:
            request = set(h, CURLOPT_HTTPGET, 1L);
            break;
        }
        if (request && !verb.empty()) request = set(h, CURLOPT_CUSTOMREQUEST, verb.c_str());
        if (!request) return fail(TransferStep::request);

        // Resolving and connecting are bounded by the connect time-out;
        // sending and receiving by "no byte moved for that long".
        transfer.stall_limit = r.stall_timeout;
        bool timeouts = set(h, CURLOPT_NOPROGRESS, 0L) && set(h, CURLOPT_XFERINFOFUNCTION, on_progress) &&
                        set(h, CURLOPT_XFERINFODATA, &transfer);
        if (timeouts && r.connect_timeout.count() > 0)
            timeouts = set(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(r.connect_timeout.count()));
        if (!timeouts) return fail(TransferStep::timeouts);

        const std::string user(until_nul(r.user_name)), pass(until_nul(r.password));
        if (!user.empty() &&
            !(set(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC)) && set(h, CURLOPT_USERNAME, user.c_str()) &&
              set(h, CURLOPT_PASSWORD, pass.c_str())))
            return fail(TransferStep::credentials);
        const std::string proxy_user(until_nul(r.proxy_user_name)), proxy_pass(until_nul(r.proxy_password));
        if (!proxy_user.empty() &&
            !(set(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC)) &&
              set(h, CURLOPT_PROXYUSERNAME, proxy_user.c_str()) &&
              set(h, CURLOPT_PROXYPASSWORD, proxy_pass.c_str())))
            return fail(TransferStep::credentials);

        if (r.cookie_engine && !set(h, CURLOPT_COOKIEFILE, "")) return fail(TransferStep::cookies);

        if (!(set(h, CURLOPT_FOLLOWLOCATION, r.follow_redirects ? 1L : 0L) && set(h, CURLOPT_MAXREDIRS, 10L)))
            return fail(TransferStep::redirects);

        std::unique_ptr<curl_slist, SlistCleanup> headers;
        if (!header_list(r.header_text, headers) || !set(h, CURLOPT_HTTPHEADER, headers.get()))
            return fail(TransferStep::headers);

        const CURLcode code = curl_easy_perform(h);
        if (code != CURLE_OK) result.failed_step = failed_step(transfer);
        result.head_complete = transfer.head_complete && !transfer.head_too_large;
        if (result.head_complete) result.head = std::move(transfer.head);
        result.body = std::move(transfer.body);
        return result;
    } catch (...) {
        if (result.failed_step == TransferStep::none) result.failed_step = TransferStep::session;
        result.head_complete = false;
        return result;
    }
}

void transfer_global_init() { curl_ready(); }

void transfer_global_cleanup() { curl_global_cleanup(); }

} // namespace gw
