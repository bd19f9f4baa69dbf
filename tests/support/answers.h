#pragma once
// What a transcript (transcript.h) records of the callback handler's work
// with the clock of fixed_clock.h, for whole-transcript comparisons.
#include "server/client_link.h"
#include "support/fixed_clock.h"

#include <string>
#include <vector>

namespace gw::test {

using Entries = std::vector<std::string>;

// "[time]\r\n" as every log line begins.
inline const std::string T = std::string("[") + kChristmasMorningText + "]\r\n";

// The response with `body` sent to `client`, and its close.
inline Entries answered(ClientId client, const std::string& body) {
    const std::string id = std::to_string(client);
    return {"send " + id + ": HTTP/1.1 200 OK\r\nServer: WebServer1.0\r\nContent-Type: textml; charset=utf-8\r\nDate: " +
                std::string(kChristmasMorningText) + "\r\n\r\n" + body,
            "close " + id};
}

// `a`, then `b`. Entries is a std::vector, so callers name this with a
// using-declaration.
inline Entries operator+(Entries a, const Entries& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace gw::test
