// The request framing over bytes that arrive in arbitrary chunks, as the
// callback server feeds it. Input: the stream, then (from the end) the
// limits and the seed of the chunk sizes.
#include "fuzz_support.h"

#include "server/http_framing.h"

#include <cstdint>
#include <string_view>

using gw::Framing;
using State = gw::Framing::State;

namespace {

// Where the head ends (its blank line included), if it has ended: lines
// end in LF or CR LF, so the blank line is an LF followed by LF or CR LF.
size_t head_end(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n') continue;
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') return i + 2;
        if (i + 2 < bytes.size() && bytes[i + 1] == '\r' && bytes[i + 2] == '\n') return i + 3;
    }
    return 0;
}

void check_result(std::string_view received, const gw::FramingLimits& limits, const Framing& f) {
    FUZZ_REQUIRE(f.resume_at <= received.size());
    switch (f.state) {
    case State::complete: {
        // A complete request is a whole head and a body within the limits,
        // all inside what arrived.
        size_t head = head_end(received);
        FUZZ_REQUIRE(head != 0);
        FUZZ_REQUIRE(head <= limits.max_head);
        FUZZ_REQUIRE(f.length >= head && f.length <= received.size());
        FUZZ_REQUIRE(f.length - head <= limits.max_body);
        break;
    }
    case State::incomplete:
        FUZZ_REQUIRE(f.length == 0);
        // Not waiting for more than the limits allow.
        FUZZ_REQUIRE(received.size() < limits.max_head + limits.max_body);
        if (head_end(received) == 0) FUZZ_REQUIRE(received.size() < limits.max_head);
        break;
    case State::too_large:
        FUZZ_REQUIRE(f.length == 0);
        break;
    }
}

bool same(const Framing& a, const Framing& b) { return a.state == b.state && a.length == b.length; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    gw::FramingLimits limits;
    limits.max_head = input.ConsumeIntegralInRange<size_t>(1, 512);
    limits.max_body = input.ConsumeIntegralInRange<size_t>(0, 255);
    uint32_t state = input.ConsumeIntegral<uint32_t>() | 1;
    std::string stream = input.ConsumeRemainingBytesAsString();
    // The stream lives in a buffer of its exact size, so a read past what
    // has arrived is a read past the buffer.
    const std::string_view all(stream);

    // Feed growing prefixes in pseudo-random chunks of 1 to 64 bytes; every
    // answer on a prefix must equal the answer from scratch. More bytes
    // never undo an answer: a request too large stays so, a complete one
    // stays complete (or grows too large), its length either fixed by its
    // Content-Length or all that arrived.
    size_t resume_at = 0;
    size_t have = 0;
    Framing previous{State::incomplete, 0, 0};
    while (have < all.size() || have == 0) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        have = std::min(all.size(), have + 1 + state % 64);
        const std::string_view received = all.substr(0, have);

        const Framing incremental = gw::frame_http_request(received, limits, resume_at);
        const Framing fresh = gw::frame_http_request(received, limits);
        check_result(received, limits, incremental);
        check_result(received, limits, fresh);
        FUZZ_REQUIRE(same(incremental, fresh));

        if (previous.state == State::too_large) FUZZ_REQUIRE(incremental.state == State::too_large);
        if (previous.state == State::complete) {
            FUZZ_REQUIRE(incremental.state != State::incomplete);
            if (incremental.state == State::complete)
                FUZZ_REQUIRE(incremental.length == previous.length || incremental.length == received.size());
        }
        previous = incremental;
        resume_at = incremental.resume_at;
        if (all.empty()) break;
    }
    return 0;
}
