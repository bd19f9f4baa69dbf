#pragma once
// What a search found, as both engines hand it to the callers: local text
// and 0-based byte positions.
#include "script/regexp.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gw {

struct RegExp::Matches {
    struct Part {
        std::string text;
        int position = -1;  // -1 for a group that took no part
    };
    struct Match {
        Part whole;
        std::vector<Part> groups;
    };
    std::vector<Match> list;
};

// One match's place in the subject, as local byte offsets.
struct LocalSpan {
    static constexpr std::size_t unset = static_cast<std::size_t>(-1);
    std::size_t begin = unset;  // unset: a group that took no part
    std::size_t end = unset;
};

// Appends `replacement` for one match to `out`, with "$$", "$&", "$`", "$'"
// and "$1".."$9" taken from the match; a "$" that names nothing stays.
void expand_replacement(std::string& out, std::string_view replacement, std::string_view subject, LocalSpan whole,
                        const std::vector<LocalSpan>& groups);

} // namespace gw
