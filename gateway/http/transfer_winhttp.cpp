// One HTTP or HTTPS transfer over WinHttp: the Windows sibling of the
// libcurl transfer core, under both the HTTP client and the background web
// request. HTTPS servers are checked against the system's certificate
// store (GATEWAY_CA_FILE is a libcurl matter and has no effect here).
#include "http/transfer.h"

#include "http/request_headers.h"
#include "http/url_target.h"
#include "system/ascii_case.h"
#include "system/code_page.h"
#include "system/local_text.h"

#include <memory>
#include <optional>
#include <string_view>

#include <windows.h>
#include <winhttp.h>

namespace gw {
namespace {

struct CloseInternet {
    void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, CloseInternet>;

std::wstring wide_of_utf16le(const std::string& utf16le) {
    std::wstring wide(utf16le.size() / 2, L'\0');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(utf16le[2 * i]) |
                                       (static_cast<unsigned char>(utf16le[2 * i + 1]) << 8));
    return wide;
}

std::wstring wide_of_local(std::string_view local) { return wide_of_utf16le(gb18030_to_utf16le(local)); }

// Header bytes as WinHttp hands them over: one UTF-16 unit per byte for
// what is not ASCII-clean, so each unit below 0x100 is taken as the byte.
std::string head_bytes(const std::wstring& wide) {
    std::string out;
    out.reserve(wide.size());
    bool bytes_only = true;
    for (wchar_t c : wide) bytes_only = bytes_only && c < 0x100;
    if (!bytes_only) {
        std::string utf16;
        for (wchar_t c : wide) {
            utf16 += static_cast<char>(c & 0xFF);
            utf16 += static_cast<char>((c >> 8) & 0xFF);
        }
        return utf16le_to_gb18030(utf16);
    }
    for (wchar_t c : wide) out += static_cast<char>(c);
    return out;
}

struct Target {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;  // path and query, escaped
};

// An absolute http or https URL with a host of its own; false otherwise.
bool split_url(const std::string& local_url, Target& target) {
    const std::optional<UrlTarget> parts = split_target_url(gb18030_to_utf8(local_url));
    if (!parts) return false;
    target.secure = parts->secure;
    target.host = wide_of_utf16le(gb18030_to_utf16le(utf8_to_gb18030(parts->host)));
    target.port = static_cast<INTERNET_PORT>(parts->port);
    target.path.clear();
    for (char c : parts->target) target.path += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return true;
}

bool set_dword(HINTERNET handle, DWORD option, DWORD value) {
    return WinHttpSetOption(handle, option, &value, sizeof value);
}

// WinHttp adds no Accept or Content-Type line of its own; an empty line of
// the caller ("Name:") would go out as written, so it is left out.
bool add_headers(HINTERNET request, const std::string& header_text) {
    return for_each_header_line(header_text, [request](std::string_view line) {
        if (header_value_blank(line)) return true;
        const std::wstring wide = wide_of_local(line);
        return WinHttpAddRequestHeaders(request, wide.c_str(), static_cast<DWORD>(wide.size()),
                                        WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE) != FALSE;
    });
}

} // namespace

TransferResult perform_transfer(const TransferRequest& r) {
    TransferResult result;
    try {
        auto fail = [&result](TransferStep step) {
            result.failed_step = step;
            return result;
        };
        if (!WinHttpCheckPlatform()) return fail(TransferStep::service);

        Target target;
        if (!split_url(r.url, target)) return fail(TransferStep::url);

        // The session, with its proxy; no proxy named, none taken.
        const std::string proxy_name(until_nul(r.proxy));
        const std::wstring proxy_wide = wide_of_local(proxy_name);
        const std::wstring agent = wide_of_local(until_nul(r.user_agent));
        InternetHandle session(WinHttpOpen(agent.empty() ? nullptr : agent.c_str(),
                                           proxy_name.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY
                                                              : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                                           proxy_name.empty() ? WINHTTP_NO_PROXY_NAME : proxy_wide.c_str(),
                                           WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session) return fail(TransferStep::session);

        InternetHandle connection(WinHttpConnect(session.get(), target.host.c_str(), target.port, 0));
        if (!connection) return fail(TransferStep::connect);

        // The verb and the body.
        const std::string verb_text(until_nul(r.verb));
        std::wstring verb = wide_of_local(verb_text);
        if (verb.empty()) {
            switch (r.body_kind) {
            case TransferBody::post: verb = L"POST"; break;
            case TransferBody::head_only: verb = L"HEAD"; break;
            case TransferBody::upload: verb = L"PUT"; break;
            case TransferBody::none: verb = L"GET"; break;
            }
        }
        InternetHandle request(WinHttpOpenRequest(connection.get(), verb.c_str(), target.path.c_str(), nullptr,
                                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                  target.secure ? WINHTTP_FLAG_SECURE : 0));
        if (!request) return fail(TransferStep::request);
        const std::string body = r.body_kind == TransferBody::none || r.body_kind == TransferBody::head_only
                                     ? std::string()
                                     : std::string(until_nul(r.body));

        // Resolving and connecting are bounded by the connect time-out;
        // sending and each read by the stall time-out. 0: WinHttp's own.
        const int connect_ms = static_cast<int>(r.connect_timeout.count()) * 1000;
        const int stall_ms = static_cast<int>(r.stall_timeout.count()) * 1000;
        if (!WinHttpSetTimeouts(request.get(), connect_ms > 0 ? connect_ms : 0, connect_ms > 0 ? connect_ms : 60000,
                                stall_ms > 0 ? stall_ms : 30000, stall_ms > 0 ? stall_ms : 30000))
            return fail(TransferStep::timeouts);

        const std::string user(until_nul(r.user_name)), pass(until_nul(r.password));
        if (!user.empty() &&
            !WinHttpSetCredentials(request.get(), WINHTTP_AUTH_TARGET_SERVER, WINHTTP_AUTH_SCHEME_BASIC,
                                   wide_of_local(user).c_str(), wide_of_local(pass).c_str(), nullptr))
            return fail(TransferStep::credentials);
        const std::string proxy_user(until_nul(r.proxy_user_name)), proxy_pass(until_nul(r.proxy_password));
        if (!proxy_user.empty() &&
            !WinHttpSetCredentials(request.get(), WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                                   wide_of_local(proxy_user).c_str(), wide_of_local(proxy_pass).c_str(), nullptr))
            return fail(TransferStep::credentials);

        // WinHttp keeps the cookies of the redirects of one session; without
        // the engine it keeps none.
        if (!r.cookie_engine && !set_dword(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_COOKIES))
            return fail(TransferStep::cookies);

        if (!r.follow_redirects &&
            !set_dword(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER))
            return fail(TransferStep::redirects);

        if (!add_headers(request.get(), r.header_text)) return fail(TransferStep::headers);

        if (r.cancelled && r.cancelled()) return fail(TransferStep::send);
        if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()),
                                static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0))
            return fail(TransferStep::send);
        if (!WinHttpReceiveResponse(request.get(), nullptr)) return fail(TransferStep::receive);

        // The head of the final response.
        DWORD head_size = 0;
        WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                            &head_size, WINHTTP_NO_HEADER_INDEX);
        std::wstring head_wide(head_size / sizeof(wchar_t) + 1, L'\0');
        if (head_size == 0 ||
            !WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                                 head_wide.data(), &head_size, WINHTTP_NO_HEADER_INDEX))
            return fail(TransferStep::receive);
        head_wide.resize(head_size / sizeof(wchar_t));
        std::string head = head_bytes(head_wide);
        // WinHttp may end the head with one line break where the wire had two.
        while (head.size() >= 2 && head.compare(head.size() - 2, 2, "\r\n") == 0) head.resize(head.size() - 2);
        head += "\r\n\r\n";
        if (r.head_limit > 0 && head.size() > r.head_limit) return fail(TransferStep::receive);
        result.head_complete = true;
        result.head = std::move(head);

        char buffer[16384];
        for (;;) {
            if (r.cancelled && r.cancelled()) return fail(TransferStep::read);
            DWORD n = 0;
            if (!WinHttpReadData(request.get(), buffer, sizeof buffer, &n)) return fail(TransferStep::read);
            if (n == 0) break;
            result.body.append(buffer, n);
        }
        return result;
    } catch (...) {
        if (result.failed_step == TransferStep::none) result.failed_step = TransferStep::session;
        result.head_complete = false;
        return result;
    }
}

// WinHttp needs no process-wide set-up.
void transfer_global_init() {}

void transfer_global_cleanup() {}

} // namespace gw
