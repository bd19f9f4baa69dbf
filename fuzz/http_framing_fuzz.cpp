// The request framing over bytes that arrive in arbitrary chunks, as the
// callback server feeds it. Input: the stream, then (from the end) the
// limits and the seed of the chunk sizes.
#include "fuzz_support.h"

#include "system/http_framing.h"

#include <cstdint>
#include <string_view>

using gw::Framing;
using State = gw::Framing::State;

namespace {

// Where the head ends (its blank line included), if it has ended.
size_t head_end(std::string_view bytes) {
    size_t blank = bytes.find("\r\n\r\n");
    return blank == std::string_view::npos ? 0 : blank + 4;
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
        FUZZ_REQUIRE(received.size() < limits.max_head + limits.max_body + 4);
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
    // answer on a prefix must equal the answer from scratch, and once a
    // request is complete or too large, more bytes cannot change that.
    size_t resume_at = 0;
    size_t have = 0;
    bool settled = false;
    Framing first_settled{State::incomplete, 0, 0};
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

        if (settled) {
            FUZZ_REQUIRE(same(incremental, first_settled));
        } else if (incremental.state != State::incomplete) {
            settled = true;
            first_settled = incremental;
        }
        resume_at = incremental.resume_at;
        if (all.empty()) break;
    }
    return 0;
}
