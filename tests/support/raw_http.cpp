/*
 * Client-side helpers for tests. http_exchange writes raw request bytes to a loopback port and
 * collects every byte of the answer until the server closes or a deadline passes.
 * platform_signature and signed_query build the signed query string. body_of and head_of split a
 * message at its first blank line.
 */
#include "support/raw_http.h"

#include "support/reference_sha1.h"
#include "support/test_socket.h"

#include <algorithm>
#include <thread>

namespace gw::test {

Exchange http_exchange(int port, const std::vector<std::string>& pieces, std::chrono::milliseconds wait,
                       std::chrono::milliseconds pause, bool half_close) {
    Exchange result;
    TestSocket socket = TestSocket::connect_loopback(static_cast<uint16_t>(port));
    // When the connection fails, the result is empty with closed false.
    if (!socket.valid()) return result;
    for (size_t i = 0; i < pieces.size(); ++i) {
        // Sleeps only between pieces, never before the first.
        if (i > 0 && pause.count() > 0) std::this_thread::sleep_for(pause);
        std::string_view rest = pieces[i];
        while (!rest.empty()) {
            long n = socket.send(rest);
            if (n <= 0) break;
            rest.remove_prefix(static_cast<size_t>(n));
        }
    }
    if (half_close) socket.shutdown_send();
    // The deadline counts from when the last piece was sent, not from the connect.
    auto deadline = std::chrono::steady_clock::now() + wait;
    char buf[8192];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // Each wait gets only the remaining time: with wait 10 s and 4 s spent, it waits at most
        // 6000 ms. A time-out leaves closed false.
        if (!socket.wait(Readiness::readable, static_cast<int>(left.count()))) break;
        long n = socket.receive(buf, sizeof buf);
        // Both the end of stream and a receive error count as closed.
        if (n <= 0) {
            result.closed = true;
            break;
        }
        result.response.append(buf, static_cast<size_t>(n));
    }
    return result;
}

std::string platform_signature(const std::string& token, const std::string& timestamp, const std::string& nonce) {
    // Sorts three parts, where platform_msg_signature sorts four.
    std::vector<std::string> parts{nonce, timestamp, token};
    std::sort(parts.begin(), parts.end());
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : reference_sha1(parts[0] + parts[1] + parts[2])) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string signed_query(const std::string& token, const std::string& timestamp, const std::string& nonce) {
    return "signature=" + platform_signature(token, timestamp, nonce) + "&timestamp=" + timestamp + "&nonce=" + nonce;
}

std::string body_of(const std::string& response) {
    size_t blank = response.find("\r\n\r\n");
    return blank == std::string::npos ? response : response.substr(blank + 4);
}

std::string head_of(const std::string& message) { return message.substr(0, message.find("\r\n\r\n") + 4); }

} // namespace gw::test
