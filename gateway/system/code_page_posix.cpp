#include "system/code_page.h"

#include "system/local_text.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <memory>

namespace gw {
namespace {

// Length of the UTF-8 sequence that starts at s[0], 1 for a stray byte.
size_t utf8_sequence_length(std::string_view s) {
    const size_t n = utf8_lead_length(static_cast<unsigned char>(s[0]));
    if (n == 0 || n > s.size()) return 1;
    for (size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
    return n;
}

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

// One descriptor per direction and thread: iconv_open is far slower than a
// conversion, and a descriptor must not be shared between threads.
iconv_t converter(const char* to, const char* from, IconvHandle& slot) {
    if (!slot) {
        iconv_t cd = iconv_open(to, from);
        if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
        slot.reset(cd);
    }
    iconv(static_cast<iconv_t>(slot.get()), nullptr, nullptr, nullptr, nullptr);
    return static_cast<iconv_t>(slot.get());
}

// Converts with iconv. Where the converter stops (a character the target
// cannot take, or a malformed source sequence), `fallback(rest, piece)`
// says what stands for the character at the start of `rest` and how many
// bytes of it that takes, and the conversion goes on after them.
template <typename Fallback>
std::string convert(iconv_t cd, std::string_view in, Fallback fallback) {
    std::string out;
    if (in.empty() || cd == reinterpret_cast<iconv_t>(-1)) return out;
    out.resize(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    auto grow = [&](size_t at_least) {
        size_t used = out.size() - dst_left;
        out.resize(out.size() * 2 + at_least);
        dst = out.data() + used;
        dst_left = out.size() - used;
    };
    while (src_left > 0) {
        size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            grow(0);
            continue;
        }
        // EILSEQ or EINVAL: one source character goes its own way.
        std::string piece;
        const size_t n = std::clamp<size_t>(fallback(std::string_view(src, src_left), piece), 1, src_left);
        if (dst_left < piece.size()) grow(piece.size());
        for (char c : piece) { *dst++ = c; --dst_left; }
        src += n;
        src_left -= n;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(out.size() - dst_left);
    return out;
}

// A fallback that writes `replacement` for `skip(rest)` bytes.
template <typename Skip>
auto replace_with(std::string_view replacement, Skip skip) {
    return [replacement, skip](std::string_view rest, std::string& piece) {
        piece = replacement;
        return skip(rest);
    };
}

// True when all of `in` converts, into `out`.
bool convert_exactly(iconv_t cd, std::string_view in, std::string& out) {
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.assign(in.size() * 4 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    const bool done = iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1) && src_left == 0;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.resize(out.size() - dst_left);
    return done;
}

// How many bytes of code page 936 one "?" stands for at a byte that did not
// convert: a lead byte (0x81..0xFE) with a byte that may follow one
// (0x40..0xFE but 0x7F) is one bad character; any other byte goes alone, so
// that an ASCII byte after a bad lead byte survives.
size_t cp936_bad_length(std::string_view s) {
    const auto lead = static_cast<unsigned char>(s[0]);
    if (lead < 0x81 || lead > 0xFE || s.size() < 2) return 1;
    const auto trail = static_cast<unsigned char>(s[1]);
    return trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 1;
}

} // namespace

namespace {

// Plain ASCII reads the same in both encodings; most of what crosses the
// wire is ASCII, so it skips the converter.
bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Converts what is not ASCII run by run and copies the ASCII between the
// runs: a log line or a request is mostly ASCII, and the converter costs
// far more per byte than a copy. `run_end` finds where a run of non-ASCII
// characters ends, so that no character is cut in two; each character
// converts on its own, so the result is that of one conversion of all.
// `convert_run` converts one run.
template <typename RunEnd, typename ConvertRun>
std::string convert_runs(std::string_view in, RunEnd run_end, ConvertRun convert_run) {
    std::string out;
    out.reserve(in.size() + in.size() / 2);
    size_t pos = 0;
    while (pos < in.size()) {
        size_t ascii_end = pos;
        while (ascii_end < in.size() && static_cast<unsigned char>(in[ascii_end]) < 0x80) ++ascii_end;
        out.append(in.data() + pos, ascii_end - pos);
        if (ascii_end == in.size()) break;
        const size_t end = run_end(in, ascii_end);
        out += convert_run(in.substr(ascii_end, end - ascii_end));
        pos = end;
    }
    return out;
}

// A lead byte takes the byte after it along, whatever it is.
size_t cp936_run_end(std::string_view s, size_t pos) {
    while (pos < s.size() && static_cast<unsigned char>(s[pos]) >= 0x80)
        pos += static_cast<unsigned char>(s[pos]) >= 0x81 && static_cast<unsigned char>(s[pos]) != 0xFF ? 2 : 1;
    return std::min(pos, s.size());
}

// In UTF-8 no byte of a longer sequence is ASCII. A character beyond the
// BMP (lead byte 0xF0 and up) is a run of its own, and a run ends at a
// character after 256 bytes: code page 936 holds no such character, and
// the converter pays for each character it refuses with a pass over the
// run before it.
size_t utf8_run_end(std::string_view s, size_t pos) {
    auto byte = [s](size_t i) { return static_cast<unsigned char>(s[i]); };
    const size_t start = pos;
    if (byte(pos) >= 0xF0) {
        ++pos;
        while (pos < s.size() && (byte(pos) & 0xC0) == 0x80) ++pos;
        return pos;
    }
    while (pos < s.size() && byte(pos) >= 0x80 && byte(pos) < 0xF0) {
        if (pos - start >= 256 && (byte(pos) & 0xC0) != 0x80) break;
        ++pos;
    }
    return pos;
}

// A character of local text that code page 936 does not decode: its
// GB18030 reading, or "?" as code page 936 would give.
size_t decode_beyond_cp936(std::string_view rest, std::string& piece) {
    thread_local IconvHandle cd;
    const size_t n = starts_four_byte_code(rest) ? 4 : cp936_bad_length(rest);
    if (n > 1 && convert_exactly(converter("UTF-8", "GB18030", cd), rest.substr(0, n), piece)) return n;
    piece = "?";
    return cp936_bad_length(rest);
}

// A character code page 936 cannot hold: its GB18030 code, unless those
// bytes would read back as another character; else "?".
size_t encode_beyond_cp936(std::string_view rest, std::string& piece) {
    thread_local IconvHandle cd;
    const size_t n = utf8_sequence_length(rest);
    const std::string_view character = rest.substr(0, n);
    if (n > 1 && convert_exactly(converter("GB18030", "UTF-8", cd), character, piece) &&
        gb18030_to_utf8(piece) == character)
        return n;
    piece = "?";
    return n;
}

// Skips one code unit, or a whole surrogate pair.
size_t utf16_unit_length(std::string_view s) {
    if (s.size() >= 4) {
        unsigned hi = static_cast<unsigned char>(s[1]);
        unsigned hi2 = static_cast<unsigned char>(s[3]);
        if (hi >= 0xD8 && hi <= 0xDB && hi2 >= 0xDC && hi2 <= 0xDF) return size_t{4};
    }
    return size_t{2};
}

} // namespace

std::string gb18030_to_utf8(std::string_view local) {
    if (is_ascii(local)) return std::string(local);
    thread_local IconvHandle cd;
    const iconv_t from_cp936 = converter("UTF-8", "CP936", cd);
    return convert_runs(local, cp936_run_end,
                        [&](std::string_view run) { return convert(from_cp936, run, decode_beyond_cp936); });
}

std::string utf8_to_gb18030(std::string_view utf8) {
    if (is_ascii(utf8)) return std::string(utf8);
    thread_local IconvHandle cd;
    const iconv_t to_cp936 = converter("CP936", "UTF-8", cd);
    return convert_runs(utf8, utf8_run_end, [&](std::string_view run) {
        if (static_cast<unsigned char>(run[0]) < 0xF0) return convert(to_cp936, run, encode_beyond_cp936);
        // Beyond the BMP, where code page 936 holds nothing; its converter
        // would drop the tag characters U+E0000..U+E007F (flags are written
        // with them) without a word.
        std::string piece;
        const size_t n = encode_beyond_cp936(run, piece);
        return n < run.size() ? piece + convert(to_cp936, run.substr(n), encode_beyond_cp936) : piece;
    });
}

std::string gb18030_to_utf16le(std::string_view local) {
    thread_local IconvHandle cd;
    return convert(converter("UTF-16LE", "UTF-8", cd), gb18030_to_utf8(local),
                   replace_with(std::string_view("?\0", 2), utf8_sequence_length));
}

std::string utf16le_to_gb18030(std::string_view utf16le) {
    thread_local IconvHandle cd;
    return utf8_to_gb18030(convert(converter("UTF-8", "UTF-16LE", cd), utf16le, replace_with("?", utf16_unit_length)));
}

std::string gb18030_to_cp936(std::string_view local) {
    if (is_ascii(local)) return std::string(local);
    return utf8_to_cp936(gb18030_to_utf8(local));
}

std::string cp936_to_utf8(std::string_view cp936) {
    if (is_ascii(cp936)) return std::string(cp936);
    thread_local IconvHandle cd;
    const iconv_t from_cp936 = converter("UTF-8", "CP936", cd);
    return convert_runs(cp936, cp936_run_end,
                        [&](std::string_view run) { return convert(from_cp936, run, replace_with("?", cp936_bad_length)); });
}

std::string utf8_to_cp936(std::string_view utf8) {
    if (is_ascii(utf8)) return std::string(utf8);
    thread_local IconvHandle cd;
    const iconv_t to_cp936 = converter("CP936", "UTF-8", cd);
    return convert_runs(utf8, utf8_run_end,
                        [&](std::string_view run) { return convert(to_cp936, run, replace_with("?", utf8_sequence_length)); });
}

std::string cp936_to_utf16le(std::string_view cp936) {
    thread_local IconvHandle cd;
    return convert(converter("UTF-16LE", "CP936", cd), cp936, replace_with(std::string_view("?\0", 2), cp936_bad_length));
}

std::string utf16le_to_cp936(std::string_view utf16le) {
    thread_local IconvHandle cd;
    return convert(converter("CP936", "UTF-16LE", cd), utf16le, replace_with("?", utf16_unit_length));
}

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Converts to UTF-8; a byte that does not decode becomes U+FFFD.
std::string decode_to_utf8(iconv_t cd, std::string_view in) {
    std::string out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    auto grow = [&](size_t at_least) {
        size_t used = out.size() - dst_left;
        out.resize(out.size() * 2 + at_least);
        dst = out.data() + used;
        dst_left = out.size() - used;
    };
    while (src_left > 0) {
        if (iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            grow(0);
            continue;
        }
        if (dst_left < kReplacementCharacter.size()) grow(kReplacementCharacter.size());
        for (char c : kReplacementCharacter) { *dst++ = c; --dst_left; }
        ++src;
        --src_left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush a stateful encoding's shift sequence.
    if (dst_left < 16) grow(16);
    iconv(cd, nullptr, nullptr, &dst, &dst_left);
    out.resize(out.size() - dst_left);
    return out;
}

} // namespace

bool charset_to_utf8(std::string_view bytes, const std::string& charset, std::string& utf8) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    IconvHandle owner(cd);
    utf8 = decode_to_utf8(cd, bytes);
    return true;
}

} // namespace gw
