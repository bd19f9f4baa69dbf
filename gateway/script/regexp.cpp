#include "script/regexp.h"
#include "script/engine_text.h"
#include "script/regexp_matches.h"

#include "system/code_page.h"
#include "system/local_text.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <climits>
#include <map>
#include <memory>
#include <cstdint>
#include <string_view>
#include <vector>

namespace gw {
namespace {

struct CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct CompileContextFree {
    void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextFree {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
using CodeHandle = std::unique_ptr<pcre2_code, CodeFree>;
using CompileContextHandle = std::unique_ptr<pcre2_compile_context, CompileContextFree>;
using MatchDataHandle = std::unique_ptr<pcre2_match_data, MatchDataFree>;
using MatchContextHandle = std::unique_ptr<pcre2_match_context, MatchContextFree>;

// The converter writes well-formed UTF-8, so its lead byte tells the length.
bool is_one_character(const std::string& utf8) {
    return !utf8.empty() && utf8_lead_length(static_cast<unsigned char>(utf8[0])) == utf8.size();
}

// Bytes that make no character of code page 936 become "?" one byte at a
// time, so that the bytes after them are read as they stand.
EnginePiece<char> convert_character(std::string_view local, size_t at) {
    if (starts_four_byte_code(local.substr(at))) {
        std::string four = gb18030_to_utf8(local.substr(at, 4));
        if (four != "?" && is_one_character(four)) return {4, std::move(four)};
    }
    if (at + 1 < local.size()) {
        std::string two = gb18030_to_utf8(local.substr(at, 2));
        if (two != "?" && is_one_character(two)) return {2, std::move(two)};
    }
    std::string one = gb18030_to_utf8(local.substr(at, 1));  // 0x80 is the euro sign on its own
    if (one != "?" && is_one_character(one)) return {1, std::move(one)};
    return {1, "?"};
}

EngineText<char> to_engine(std::string_view local) { return to_engine_text<char>(local, convert_character); }

CodeHandle compile(const std::string& pattern, uint32_t options) {
    CompileContextHandle context(pcre2_compile_context_create(nullptr));
    if (!context) return nullptr;
    // A Windows line break is CR LF: "." must match neither byte, and ^ $
    // must see one break, not two.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
    std::string utf8 = gb18030_to_utf8(pattern);
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    return CodeHandle(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.data()), utf8.size(), options, &error,
                                    &error_offset, context.get()));
}

using SharedCode = std::shared_ptr<pcre2_code>;

// Compiling costs far more than matching a short subject, and the same few
// patterns come back on every request, so each thread keeps what it compiled.
SharedCode compile_cached(const std::string& pattern, uint32_t options) {
    thread_local std::map<std::pair<std::string, uint32_t>, SharedCode> cache;
    auto key = std::make_pair(pattern, options);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    SharedCode code(compile(pattern, options).release(), pcre2_code_free);
    if (!code) return nullptr;
    if (cache.size() >= 32) cache.clear();
    cache.emplace(std::move(key), code);
    return code;
}

// Calls found(ovector, pairs) for the first match, or for every match when
// global. False when the engine fails part way, a search beyond
// `match_limit` (0: the engine's own) included.
template <typename Found>
bool for_each_match(const pcre2_code* code, bool global, uint32_t match_limit, const std::string& subject,
                    Found found) {
    MatchDataHandle data(pcre2_match_data_create_from_pattern(code, nullptr));
    if (!data) return false;
    MatchContextHandle context;
    if (match_limit > 0) {
        context.reset(pcre2_match_context_create(nullptr));
        if (!context) return false;
        pcre2_set_match_limit(context.get(), match_limit);
    }
    const auto* s = reinterpret_cast<PCRE2_SPTR>(subject.data());
    size_t start = 0;
    uint32_t options = 0;
    while (start <= subject.size()) {
        int rc = pcre2_match(code, s, subject.size(), start, options, data.get(), context.get());
        options = PCRE2_NO_UTF_CHECK;  // checked once; later searches see the same text
        if (rc == PCRE2_ERROR_NOMATCH) return true;
        if (rc <= 0) return false;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
        if (ov[0] > ov[1]) return false;  // \K can set the start after the end
        found(ov, pcre2_get_ovector_count(data.get()));
        if (!global) return true;
        if (ov[1] > ov[0]) {
            start = ov[1];
            continue;
        }
        // After an empty match the next search starts one whole character
        // on, taking CR LF as one, or the same place would match again.
        size_t at = ov[1];
        if (at >= subject.size()) return true;
        if (subject[at] == '\r' && at + 1 < subject.size() && subject[at + 1] == '\n') {
            at += 2;
        } else {
            ++at;
            while (at < subject.size() && (static_cast<unsigned char>(subject[at]) & 0xC0) == 0x80) ++at;
        }
        start = at;
    }
    return true;
}

} // namespace

struct RegExp::Expression {
    std::string pattern;  // local text, as given to the engine
    SharedCode code;      // null when the engine rejected the pattern
    bool global = true;
};

RegExp::RegExp() = default;
RegExp::~RegExp() = default;
RegExp::RegExp(const RegExp& other) = default;
RegExp& RegExp::operator=(const RegExp& other) = default;

bool RegExp::execute(const std::string& pattern, const std::string& subject, bool case_sensitive,
                     bool multi_line, bool global, bool quote_flag) {
    expression_.reset();
    matches_.reset();
    subject_ = subject;

    auto expression = std::make_shared<Expression>();
    expression->pattern = quote_flag ? replace_quote_marker(pattern) : pattern;
    expression->global = global;
    // ALT_BSUX and DOLLAR_ENDONLY give \uhhhh, \xhh and a final $ as the
    // script engines read them. \C (one byte of UTF-8) would match inside a
    // character, where no local offset is; the script engines have no such
    // thing, so it is refused like any unknown escape.
    uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;
    if (!case_sensitive) options |= PCRE2_CASELESS;
    if (multi_line) options |= PCRE2_MULTILINE;
    expression->code = compile_cached(expression->pattern, options);
    expression_ = expression;
    if (!expression->code || subject_.size() >= static_cast<size_t>(INT_MAX)) return false;

    EngineText<char> text = to_engine(subject_);
    auto matches = std::make_shared<Matches>();
    auto part = [&](PCRE2_SIZE begin, PCRE2_SIZE end) {
        Matches::Part p;
        if (begin == PCRE2_UNSET) return p;
        size_t b = text.local_at[begin];
        p.position = static_cast<int>(b);
        p.text = subject_.substr(b, text.local_at[end] - b);
        return p;
    };
    bool ok = for_each_match(expression->code.get(), global, match_limit_, text.units,
                             [&](const PCRE2_SIZE* ov, uint32_t pairs) {
        Matches::Match m;
        m.whole = part(ov[0], ov[1]);
        for (uint32_t g = 1; g < pairs; ++g) m.groups.push_back(part(ov[2 * g], ov[2 * g + 1]));
        matches->list.push_back(std::move(m));
    });
    if (!ok) return false;
    matches_ = std::move(matches);
    return true;
}

std::string RegExp::get_pattern() const { return expression_ ? expression_->pattern : std::string(); }

std::string RegExp::replace(const std::string& replacement) const {
    if (!expression_ || !expression_->code || subject_.size() >= static_cast<size_t>(INT_MAX)) return {};
    EngineText<char> text = to_engine(subject_);
    std::string out;
    size_t copied = 0;  // local offset up to which the subject is in `out`
    bool ok = for_each_match(expression_->code.get(), expression_->global, match_limit_, text.units,
                             [&](const PCRE2_SIZE* ov, uint32_t pairs) {
        const size_t begin = text.local_at[ov[0]];
        const size_t end = text.local_at[ov[1]];
        out.append(subject_, copied, begin - copied);
        copied = end;
        std::vector<LocalSpan> groups(pairs > 0 ? pairs - 1 : 0);
        for (uint32_t g = 1; g < pairs; ++g)
            if (ov[2 * g] != PCRE2_UNSET) groups[g - 1] = {text.local_at[ov[2 * g]], text.local_at[ov[2 * g + 1]]};
        expand_replacement(out, replacement, subject_, {begin, end}, groups);
    });
    if (!ok) return {};
    out.append(subject_, copied);
    return out;
}

} // namespace gw
