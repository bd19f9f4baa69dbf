#include "script/regexp_matches.h"

namespace gw {

int RegExp::match_count() const { return matches_ ? static_cast<int>(matches_->list.size()) : 0; }

std::string RegExp::match_text(int match, int* position) const {
    if (position) *position = -1;
    if (match < 1 || match > match_count()) return {};
    const auto& whole = matches_->list[static_cast<size_t>(match - 1)].whole;
    if (position) *position = whole.position;
    return whole.text;
}

std::string RegExp::group_text(int match, int group, int* position) const {
    if (position) *position = -1;
    if (match < 1 || match > match_count()) return {};
    const auto& groups = matches_->list[static_cast<size_t>(match - 1)].groups;
    if (group < 1 || static_cast<size_t>(group) > groups.size()) return {};
    const auto& part = groups[static_cast<size_t>(group - 1)];
    if (position) *position = part.position;
    return part.text;
}

int RegExp::group_count() const {
    return match_count() > 0 ? static_cast<int>(matches_->list.front().groups.size()) : 0;
}

} // namespace gw
