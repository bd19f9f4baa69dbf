// The regular-expression object over the system's VBScript.RegExp, reached
// through COM by late binding (IDispatch), where PCRE2 is not at hand.
//
// The engine sees UTF-16; positions come back as UTF-16 offsets and are
// mapped to the subject's local-text bytes. What the engine does not offer
// is noted where it matters: it reports no group positions (found here by
// looking for the group's text inside its match) and has no bound on its
// work (set_match_limit has no effect).
#include "script/regexp.h"
#include "script/engine_text.h"
#include "script/regexp_matches.h"

#include "system/code_page.h"
#include "system/local_text.h"

#include <climits>
#include <string>
#include <memory>
#include <string_view>
#include <vector>

#include <windows.h>
#include <oleauto.h>

namespace gw {
namespace {

// COM for the calling thread, for as long as the thread runs. A thread the
// host set up for COM already (either apartment) is used as it is.
bool com_ready() {
    struct ThreadCom {
        bool usable = false, owned = false;
        ThreadCom() {
            HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            owned = SUCCEEDED(hr);
            usable = owned || hr == RPC_E_CHANGED_MODE;
        }
        ~ThreadCom() {
            if (owned) CoUninitialize();
        }
    };
    thread_local ThreadCom com;
    return com.usable;
}

struct Release {
    void operator()(IDispatch* d) const { d->Release(); }
};
using Dispatch = std::unique_ptr<IDispatch, Release>;

struct Variant {
    VARIANT v;
    Variant() { VariantInit(&v); }
    ~Variant() { VariantClear(&v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

struct Bstr {
    BSTR b = nullptr;
    explicit Bstr(const std::wstring& text) : b(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    ~Bstr() { SysFreeString(b); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
};

std::wstring wide_of(const std::string& utf16le) {
    std::wstring wide(utf16le.size() / 2, L'\0');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(utf16le[2 * i]) |
                                       (static_cast<unsigned char>(utf16le[2 * i + 1]) << 8));
    return wide;
}

// One late-bound call: a property read or put, or a method, by name.
bool invoke(IDispatch* object, const wchar_t* name, WORD flags, VARIANT* args, UINT arg_count, VARIANT* result) {
    DISPID id = 0;
    auto* names = const_cast<LPOLESTR>(name);
    if (FAILED(object->GetIDsOfNames(IID_NULL, &names, 1, LOCALE_USER_DEFAULT, &id))) return false;
    DISPPARAMS params{args, nullptr, arg_count, 0};
    DISPID named_put = DISPID_PROPERTYPUT;
    if (flags == DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &named_put;
        params.cNamedArgs = 1;
    }
    EXCEPINFO error{};
    HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &error, nullptr);
    SysFreeString(error.bstrSource);
    SysFreeString(error.bstrDescription);
    SysFreeString(error.bstrHelpFile);
    return SUCCEEDED(hr);
}

bool put_bool(IDispatch* object, const wchar_t* name, bool value) {
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BOOL;
    arg.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return invoke(object, name, DISPATCH_PROPERTYPUT, &arg, 1, nullptr);
}

bool get_long(IDispatch* object, const wchar_t* name, long& out) {
    Variant result;
    if (!invoke(object, name, DISPATCH_PROPERTYGET, nullptr, 0, &result.v)) return false;
    if (FAILED(VariantChangeType(&result.v, &result.v, 0, VT_I4))) return false;
    out = result.v.lVal;
    return true;
}

Dispatch get_object(IDispatch* object, const wchar_t* name, VARIANT* args = nullptr, UINT arg_count = 0) {
    Variant result;
    if (!invoke(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args, arg_count, &result.v)) return nullptr;
    if (result.v.vt != VT_DISPATCH || !result.v.pdispVal) return nullptr;
    result.v.pdispVal->AddRef();
    return Dispatch(result.v.pdispVal);
}

Dispatch item(IDispatch* collection, long index) {
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = index;
    return get_object(collection, L"Item", &arg, 1);
}

EnginePiece<wchar_t> convert_character(std::string_view local, size_t at) {
    if (starts_four_byte_code(local.substr(at))) {
        std::wstring four = wide_of(gb18030_to_utf16le(local.substr(at, 4)));
        if (!four.empty() && four.size() <= 2 && four != L"?") return {4, std::move(four)};
    }
    if (at + 1 < local.size()) {
        std::wstring two = wide_of(gb18030_to_utf16le(local.substr(at, 2)));
        if (two.size() == 1 && two != L"?") return {2, std::move(two)};
    }
    std::wstring one = wide_of(gb18030_to_utf16le(local.substr(at, 1)));
    if (one.size() == 1 && one != L"?") return {1, std::move(one)};
    return {1, L"?"};
}

EngineText<wchar_t> to_engine(std::string_view local) { return to_engine_text<wchar_t>(local, convert_character); }

// A match as UTF-16 offsets; a group that took no part has begin -1.
struct Span {
    long begin = -1, end = -1;
};
struct EngineMatch {
    Span whole;
    std::vector<Span> groups;
};

// The pattern for a search that starts at UTF-16 offset `start` of the
// subject: the subject before it is stepped over, and the pattern becomes
// group 1, so that its own groups and back-references move up by one. The
// pattern still sees the characters before `start` (for ^ and \b).
std::wstring pattern_from(const std::wstring& pattern, size_t start) {
    std::wstring shifted;
    bool in_class = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const wchar_t c = pattern[i];
        if (c == L'\\' && i + 1 < pattern.size()) {
            const wchar_t next = pattern[i + 1];
            shifted += c;
            if (!in_class && next >= L'1' && next <= L'9') {
                size_t end = i + 1;
                unsigned number = 0;
                while (end < pattern.size() && pattern[end] >= L'0' && pattern[end] <= L'9' && number < 100)
                    number = number * 10 + (pattern[end++] - L'0');
                shifted += std::to_wstring(number + 1);
                i = end - 1;
            } else {
                shifted += next;
                ++i;
            }
            continue;
        }
        if (c == L'[') in_class = true;
        else if (c == L']') in_class = false;
        shifted += c;
    }
    return L"^[\\s\\S]{" + std::to_wstring(start) + L"}[\\s\\S]*?(" + shifted + L")";
}

// Where the search after a match goes on: after an empty match one whole
// character on (CR LF counts as one), or the same place would match again.
size_t next_start(const std::wstring& subject, size_t begin, size_t end) {
    if (end > begin) return end;
    if (end >= subject.size()) return subject.size() + 1;
    if (subject[end] == L'\r' && end + 1 < subject.size() && subject[end + 1] == L'\n') return end + 2;
    if (subject[end] >= 0xD800 && subject[end] <= 0xDBFF && end + 1 < subject.size()) return end + 2;
    return end + 1;
}

// One search; `found` false when nothing matched. False when the engine
// or the pattern fails.
bool search_once(IDispatch* regexp, const std::wstring& pattern, const Bstr& subject, size_t subject_length,
                 size_t group_offset, EngineMatch& match, bool& found) {
    found = false;
    Bstr pattern_text(pattern);
    VARIANT pattern_arg;
    VariantInit(&pattern_arg);
    pattern_arg.vt = VT_BSTR;
    pattern_arg.bstrVal = pattern_text.b;
    if (!invoke(regexp, L"Pattern", DISPATCH_PROPERTYPUT, &pattern_arg, 1, nullptr)) return false;
    VARIANT subject_arg;
    VariantInit(&subject_arg);
    subject_arg.vt = VT_BSTR;
    subject_arg.bstrVal = subject.b;
    // A pattern the engine rejects fails here, at its first use.
    Dispatch matches = get_object(regexp, L"Execute", &subject_arg, 1);
    long count = 0;
    if (!matches || !get_long(matches.get(), L"Count", count)) return false;
    if (count == 0) return true;
    Dispatch whole = item(matches.get(), 0);
    long first = 0, length = 0;
    if (!whole || !get_long(whole.get(), L"FirstIndex", first) || !get_long(whole.get(), L"Length", length) ||
        first < 0 || length < 0 || static_cast<size_t>(first + length) > subject_length)
        return false;
    Dispatch groups = get_object(whole.get(), L"SubMatches");
    long group_count = 0;
    if (!groups || !get_long(groups.get(), L"Count", group_count)) return false;
    auto group_value = [&](long g, Variant& value) {
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I4;
        index.lVal = g;
        return invoke(groups.get(), L"Item", DISPATCH_PROPERTYGET | DISPATCH_METHOD, &index, 1, &value.v);
    };
    const long end = first + length;
    long begin = first;
    if (group_offset > 0) {
        // The match proper is group 1, which ends where the whole match ends.
        Variant inner;
        if (group_count < 1 || !group_value(0, inner)) return false;
        const long inner_length = inner.v.vt == VT_BSTR ? static_cast<long>(SysStringLen(inner.v.bstrVal)) : 0;
        begin = end - inner_length;
    }
    match.whole = {begin, end};
    match.groups.clear();
    // Groups come as texts only: each is looked for inside the match, from
    // where the group before it began (groups may nest).
    const std::wstring_view text(subject.b + begin, static_cast<size_t>(end - begin));
    size_t from = 0;
    for (long g = static_cast<long>(group_offset); g < group_count; ++g) {
        Variant value;
        if (!group_value(g, value)) return false;
        Span span;
        if (value.v.vt == VT_BSTR) {
            std::wstring_view part(value.v.bstrVal, SysStringLen(value.v.bstrVal));
            size_t at = text.find(part, from);
            if (at == std::wstring_view::npos) at = text.find(part);
            if (at != std::wstring_view::npos) {
                span = {begin + static_cast<long>(at), begin + static_cast<long>(at + part.size())};
                from = at;
            }
        }
        match.groups.push_back(span);
    }
    found = true;
    return true;
}

// Runs the engine; false when COM, the engine or the pattern fails. The
// engine finds one match at a time and the next search starts after it:
// its own global mode cannot be trusted with empty matches everywhere
// (Wine's loops for ever on "$" and finds nothing for "a*").
bool run_engine(const std::string& pattern, bool case_sensitive, bool multi_line, bool global,
                const std::wstring& subject, std::vector<EngineMatch>& found) {
    if (!com_ready()) return false;
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(L"VBScript.RegExp", &clsid))) return false;
    IDispatch* raw = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&raw))))
        return false;
    Dispatch regexp(raw);
    if (!put_bool(regexp.get(), L"IgnoreCase", !case_sensitive) ||
        !put_bool(regexp.get(), L"Multiline", multi_line) || !put_bool(regexp.get(), L"Global", false))
        return false;

    const std::wstring wide_pattern = wide_of(gb18030_to_utf16le(pattern));
    Bstr subject_text(subject);
    size_t start = 0;
    while (start <= subject.size()) {
        EngineMatch match;
        bool matched = false;
        const bool from_start = start == 0;
        if (!search_once(regexp.get(), from_start ? wide_pattern : pattern_from(wide_pattern, start), subject_text,
                         subject.size(), from_start ? 0 : 1, match, matched))
            return false;
        if (!matched) return true;
        const auto begin = static_cast<size_t>(match.whole.begin), end = static_cast<size_t>(match.whole.end);
        found.push_back(std::move(match));
        if (!global) return true;
        start = next_start(subject, begin, end);
    }
    return true;
}

} // namespace

struct RegExp::Expression {
    std::string pattern;  // local text, as given to the engine
    bool compiled = false;
    bool case_sensitive = false, multi_line = true, global = true;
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
    expression->case_sensitive = case_sensitive;
    expression->multi_line = multi_line;
    expression->global = global;
    expression_ = expression;
    if (subject_.size() >= static_cast<size_t>(INT_MAX)) return false;

    EngineText<wchar_t> text = to_engine(subject_);
    std::vector<EngineMatch> found;
    if (!run_engine(expression->pattern, case_sensitive, multi_line, global, text.units, found)) return false;
    expression->compiled = true;

    auto matches = std::make_shared<Matches>();
    auto part = [&](const Span& span) {
        Matches::Part p;
        if (span.begin < 0) return p;
        const size_t b = text.local_at[static_cast<size_t>(span.begin)];
        p.position = static_cast<int>(b);
        p.text = subject_.substr(b, text.local_at[static_cast<size_t>(span.end)] - b);
        return p;
    };
    for (const auto& em : found) {
        Matches::Match m;
        m.whole = part(em.whole);
        for (const auto& g : em.groups) m.groups.push_back(part(g));
        matches->list.push_back(std::move(m));
    }
    matches_ = std::move(matches);
    return true;
}

std::string RegExp::get_pattern() const { return expression_ ? expression_->pattern : std::string(); }

std::string RegExp::replace(const std::string& replacement) const {
    if (!expression_ || !expression_->compiled || subject_.size() >= static_cast<size_t>(INT_MAX)) return {};
    EngineText<wchar_t> text = to_engine(subject_);
    std::vector<EngineMatch> found;
    if (!run_engine(expression_->pattern, expression_->case_sensitive, expression_->multi_line, expression_->global,
                    text.units, found))
        return {};
    auto local = [&](long unit) { return static_cast<size_t>(text.local_at[static_cast<size_t>(unit)]); };
    std::string out;
    size_t copied = 0;  // local offset up to which the subject is in `out`
    for (const auto& em : found) {
        const size_t begin = local(em.whole.begin);
        const size_t end = local(em.whole.end);
        if (begin < copied) continue;
        out.append(subject_, copied, begin - copied);
        copied = end;
        std::vector<LocalSpan> groups(em.groups.size());
        for (size_t g = 0; g < em.groups.size(); ++g)
            if (em.groups[g].begin >= 0) groups[g] = {local(em.groups[g].begin), local(em.groups[g].end)};
        expand_replacement(out, replacement, subject_, {begin, end}, groups);
    }
    out.append(subject_, copied);
    return out;
}

} // namespace gw
