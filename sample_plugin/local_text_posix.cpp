#include "news_reply.h"

#include <cerrno>
#include <iconv.h>

namespace sample {
namespace {

// Opening a converter costs far more than a reply's conversion: one per
// thread, kept while the thread lives.
class Converter {
public:
    Converter() : cd_(iconv_open("UTF-8", "CP936")) {}
    ~Converter() {
        if (valid()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

} // namespace

// One run of non-ASCII characters; a byte that is no character becomes "?".
void convert_run(iconv_t cd, std::string_view run, std::string& out) {
    const size_t start = out.size();
    out.resize(start + run.size() * 3 + 4);
    char* src = const_cast<char*>(run.data());
    size_t src_left = run.size();
    char* dst = out.data() + start;
    size_t dst_left = out.size() - start;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (src_left > 0) {
        if (iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) break;  // cannot happen: 3 bytes per input byte suffice
        *dst++ = '?';
        --dst_left;
        ++src;
        --src_left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(out.size() - dst_left);
}

std::string local_to_utf8(std::string_view local) {
    local = local.substr(0, local.find('\0'));
    std::string out;
    if (local.empty()) return out;
    thread_local Converter converter;
    if (!converter.valid()) return out;
    // ASCII is the same in both and is copied; only the runs of other
    // characters go through the converter (a lead byte takes the byte after
    // it along), which gives what one conversion of the whole text gives.
    out.reserve(local.size() + local.size() / 2);
    size_t pos = 0;
    while (pos < local.size()) {
        size_t ascii_end = pos;
        while (ascii_end < local.size() && static_cast<unsigned char>(local[ascii_end]) < 0x80) ++ascii_end;
        out.append(local.data() + pos, ascii_end - pos);
        if (ascii_end == local.size()) break;
        size_t end = ascii_end;
        while (end < local.size() && static_cast<unsigned char>(local[end]) >= 0x80)
            end += static_cast<unsigned char>(local[end]) >= 0x81 && static_cast<unsigned char>(local[end]) != 0xFF ? 2 : 1;
        end = end < local.size() ? end : local.size();
        convert_run(converter.get(), local.substr(ascii_end, end - ascii_end), out);
        pos = end;
    }
    return out;
}

} // namespace sample
