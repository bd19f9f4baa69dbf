#pragma once
// What a search found, as both engines hand it to the callers: local text
// and 0-based byte positions.
#include "script/regexp.h"

#include <string>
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

} // namespace gw
