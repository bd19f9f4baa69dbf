#include "server/http_framing.h"

#include "system/ascii_case.h"
#include "system/local_text.h"

#include <algorithm>
#include <optional>

namespace gw {
namespace {

// The Content-Length of a head; nothing when absent, -1 when unreadable or
// when a Transfer-Encoding makes it meaningless (chunked bodies are not
// something the platform sends).
std::optional<long long> content_length(std::string_view head) {
    std::optional<long long> found;
    size_t pos = head.find('\n');  // the request line is no header
    while (pos != std::string_view::npos && pos + 1 < head.size()) {
        size_t start = pos + 1;
        size_t end = head.find('\n', start);
        std::string_view line = head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (starts_with_ignoring_case(line, "transfer-encoding:")) return -1;
        if (starts_with_ignoring_case(line, "content-length:")) {
            std::string_view v = trim_blanks(line.substr(15));
            if (v.empty() || v.size() > 12) return -1;
            long long n = 0;
            for (char c : v) {
                if (c < '0' || c > '9') return -1;
                n = n * 10 + (c - '0');
            }
            // Two different lengths leave the end of the request unknown.
            if (found && *found != n) return -1;
            found = n;
        }
        pos = end;
    }
    return found;
}

struct HeadEnd {
    size_t line_end;  // where the last header line's LF stands
    size_t length;    // the head with its blank line
};

// The blank line: an LF followed by LF or by CR LF.
std::optional<HeadEnd> find_head_end(std::string_view received, size_t from) {
    for (size_t lf = received.find('\n', from); lf != std::string_view::npos; lf = received.find('\n', lf + 1)) {
        if (lf + 1 < received.size() && received[lf + 1] == '\n') return HeadEnd{lf, lf + 2};
        if (lf + 2 < received.size() && received[lf + 1] == '\r' && received[lf + 2] == '\n')
            return HeadEnd{lf, lf + 3};
    }
    return std::nullopt;
}

} // namespace

Framing frame_http_request(std::string_view received, const FramingLimits& limits, size_t resume_at) {
    using State = Framing::State;
    auto end = find_head_end(received, std::min(resume_at, received.size()));
    if (!end) {
        // The blank line may still be on its way; the LF before it at the
        // earliest is among the last three bytes here.
        State state = received.size() >= limits.max_head ? State::too_large : State::incomplete;
        return {state, 0, received.size() >= 3 ? received.size() - 3 : 0};
    }
    const size_t head_length = end->length;
    if (head_length > limits.max_head) return {State::too_large, 0, 0};
    auto length = content_length(received.substr(0, end->line_end + 1));
    if (length && *length < 0) return {State::too_large, 0, 0};
    const size_t arrived = received.size() - head_length;
    if (!length) {
        // Everything that came with the head belongs to it.
        if (arrived > limits.max_body) return {State::too_large, 0, 0};
        return {State::complete, received.size(), end->line_end};
    }
    size_t body = static_cast<size_t>(*length);
    if (body > limits.max_body) return {State::too_large, 0, 0};
    if (arrived < body) return {State::incomplete, 0, end->line_end};
    return {State::complete, head_length + body, end->line_end};
}

} // namespace gw
