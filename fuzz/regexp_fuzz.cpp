// The regular-expression object with pattern and subject both fuzzed, under
// a match limit so that no pattern can hang the run. Input: the pattern
// (its length from the end), then the subject; the options from the end.
#include "fuzz_support.h"

#include "script/regexp.h"

#include <string>

namespace {

constexpr uint32_t kMatchLimit = 20000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const uint8_t options = input.ConsumeIntegral<uint8_t>();
    const size_t pattern_length = input.ConsumeIntegralInRange<size_t>(0, 63);
    const std::string pattern = input.ConsumeBytesAsString(pattern_length);
    const std::string subject = input.ConsumeRemainingBytesAsString();
    const bool case_sensitive = options & 1, multi_line = options & 2, global = options & 4, quote = options & 8;

    gw::RegExp re;
    re.set_match_limit(kMatchLimit);
    const bool ok = re.execute(pattern, subject, case_sensitive, multi_line, global, quote);
    const int count = re.match_count();
    FUZZ_REQUIRE(count >= 0);
    if (!ok) {
        FUZZ_REQUIRE(count == 0 && re.group_count() == 0 && re.match_text(1).empty());
        FUZZ_REQUIRE(re.replace("x").empty());
        return 0;
    }
    if (!global) FUZZ_REQUIRE(count <= 1);
    FUZZ_REQUIRE(static_cast<size_t>(count) <= subject.size() + 1);

    // Every match and group is the piece of the subject at its position;
    // matches follow one another without overlapping.
    size_t removed = 0;  // bytes of all matches together
    long next_free = 0;
    for (int m = 1; m <= count; ++m) {
        int position = -2;
        const std::string text = re.match_text(m, &position);
        FUZZ_REQUIRE(position >= next_free);
        FUZZ_REQUIRE(static_cast<size_t>(position) + text.size() <= subject.size());
        FUZZ_REQUIRE(subject.compare(static_cast<size_t>(position), text.size(), text) == 0);
        next_free = position + static_cast<long>(text.size());
        removed += text.size();
        for (int g = 1; g <= re.group_count() + 1; ++g) {
            int group_position = -2;
            const std::string group = re.group_text(m, g, &group_position);
            if (group_position < 0) {
                FUZZ_REQUIRE(group.empty());
                continue;
            }
            FUZZ_REQUIRE(static_cast<size_t>(group_position) + group.size() <= subject.size());
            FUZZ_REQUIRE(subject.compare(static_cast<size_t>(group_position), group.size(), group) == 0);
        }
    }
    int position = 0;
    FUZZ_REQUIRE(re.match_text(count + 1, &position).empty() && position == -1);
    FUZZ_REQUIRE(re.match_text(0, &position).empty() && position == -1);

    // Each match put back in its own place gives the subject; taken out,
    // the subject less the matches.
    FUZZ_REQUIRE(re.replace("$&") == subject);
    FUZZ_REQUIRE(re.replace("").size() == subject.size() - removed);
    if (count == 0) FUZZ_REQUIRE(re.replace("[$1]") == subject);

    // A copy answers the same and keeps its own subject.
    const gw::RegExp copy = re;
    FUZZ_REQUIRE(copy.match_count() == count && copy.get_pattern() == re.get_pattern());
    if (count > 0) FUZZ_REQUIRE(copy.match_text(count) == re.match_text(count));
    return 0;
}
