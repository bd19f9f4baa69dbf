// The Windows sibling of raw_http.cpp: Winsock for the exchange, CNG's SHA-1
// for the platform's signature (a second opinion beside our own digest).
#include "support/raw_http.h"

#include <algorithm>
#include <thread>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <bcrypt.h>

namespace gw::test {
namespace {

// Calls WSAStartup for version 2.2 when constructed and WSACleanup when destroyed, so Winsock
// stays initialised for as long as one instance lives.
struct Winsock {
    Winsock() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Winsock() { ::WSACleanup(); }
};

} // namespace

Exchange http_exchange(int port, const std::vector<std::string>& pieces, std::chrono::milliseconds wait,
                       std::chrono::milliseconds pause) {
    // A function-local static, so Winsock starts on the first exchange, only once even with
    // concurrent callers, and is cleaned up at process exit.
    static Winsock winsock;
    // Returned unchanged if the socket cannot be created or connected.
    Exchange result;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return result;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::closesocket(s);
        return result;
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        // The pause comes only between pieces, never before the first one, so the server sees the
        // request split across separate reads.
        if (i > 0 && pause.count() > 0) std::this_thread::sleep_for(pause);
        const std::string& piece = pieces[i];
        size_t sent = 0;
        // send may accept fewer bytes than offered, so the loop resends the remainder; a failed
        // send abandons only this piece, and the next piece is still tried.
        while (sent < piece.size()) {
            int n = ::send(s, piece.data() + sent, static_cast<int>(piece.size() - sent), 0);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
    }
    char buf[4096];
    // wait bounds the whole reading phase, not each recv.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Recomputed on each pass: with wait 700ms and 300ms already spent, the poll waits at most
        // 400ms.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        WSAPOLLFD p{};
        p.fd = s;
        p.events = POLLRDNORM;
        // A poll timeout or error ends reading with closed left as it was; only recv returning 0
        // or failing sets it.
        if (::WSAPoll(&p, 1, static_cast<INT>(left.count())) <= 0) break;
        int n = ::recv(s, buf, sizeof buf, 0);
        if (n <= 0) {
            result.closed = true;
            break;
        }
        result.response.append(buf, static_cast<size_t>(n));
    }
    ::closesocket(s);
    return result;
}

// Sorts the three strings byte-wise, concatenates them, hashes the result with CNG's SHA-1 and
// returns 40 lowercase hex digits; the argument order therefore does not affect the result.
std::string platform_signature(const std::string& token, const std::string& timestamp, const std::string& nonce) {
    std::vector<std::string> parts{nonce, timestamp, token};
    std::sort(parts.begin(), parts.end());
    std::string joined = parts[0] + parts[1] + parts[2];
    // Zero-filled, and left that way if the provider or hash cannot be opened.
    unsigned char digest[20] = {};
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA1_ALGORITHM, nullptr, 0) == 0) {
        BCRYPT_HASH_HANDLE hash = nullptr;
        if (BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
            BCryptHashData(hash, reinterpret_cast<PUCHAR>(joined.data()), static_cast<ULONG>(joined.size()), 0);
            BCryptFinishHash(hash, digest, sizeof digest, 0);
            BCryptDestroyHash(hash);
        }
        BCryptCloseAlgorithmProvider(alg, 0);
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        // High nibble first, so the byte 0x3c becomes "3c".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string signed_query(const std::string& token, const std::string& timestamp, const std::string& nonce) {
    // The values are inserted as given, without URL encoding.
    return "signature=" + platform_signature(token, timestamp, nonce) + "&timestamp=" + timestamp + "&nonce=" + nonce;
}

std::string body_of(const std::string& response) {
    // The body begins after the first blank line; a response without one is returned whole.
    size_t blank = response.find("\r\n\r\n");
    return blank == std::string::npos ? response : response.substr(blank + 4);
}

} // namespace gw::test
