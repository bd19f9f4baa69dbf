/*
 * Reads results out of the Matches that RegExp::execute stored, and expands replacement templates
 * for RegExp::replace from local byte spans.
 */
#include "script/regexp_matches.h"

namespace gw {

int RegExp::match_count() const { return matches_ ? static_cast<int>(matches_->list.size()) : 0; }

std::string RegExp::match_text(int match, int* position) const {
    // The position is set to -1 first, so every early return leaves it there; with no matches_,
    // match_count is 0 and every match number is out of range.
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
    // A group number past this match's groups returns empty text; a group that took no part
    // returns its empty default text and position -1.
    if (group < 1 || static_cast<size_t>(group) > groups.size()) return {};
    const auto& part = groups[static_cast<size_t>(group - 1)];
    if (position) *position = part.position;
    return part.text;
}

int RegExp::group_count() const {
    return match_count() > 0 ? static_cast<int>(matches_->list.front().groups.size()) : 0;
}

void expand_replacement(std::string& out, std::string_view replacement, std::string_view subject, LocalSpan whole,
                        const std::vector<LocalSpan>& groups) {
    // "$" is ASCII and never the second byte of a character.
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        const char c = replacement[i];
        const char next = i + 1 < replacement.size() ? replacement[i + 1] : '\0';
        if (c != '$') {
            out += c;
        } else if (next == '$') {
            out += '$';
            ++i;
        } else if (next == '&') {
            out.append(subject.substr(whole.begin, whole.end - whole.begin));
            ++i;
        } else if (next == '`') {
            out.append(subject.substr(0, whole.begin));
            ++i;
        } else if (next == '\'') {
            out.append(subject.substr(whole.end));
            ++i;
        } else if (next >= '1' && next <= '9' && static_cast<std::size_t>(next - '0') <= groups.size()) {
            const LocalSpan& g = groups[static_cast<std::size_t>(next - '1')];
            if (g.begin != LocalSpan::unset) out.append(subject.substr(g.begin, g.end - g.begin));
            ++i;
        } else {
            out += c;
        }
    }
}

} // namespace gw
