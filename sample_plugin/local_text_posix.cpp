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

std::string local_to_utf8(std::string_view local) {
    local = local.substr(0, local.find('\0'));
    std::string out;
    if (local.empty()) return out;
    thread_local Converter converter;
    if (!converter.valid()) return out;
    iconv_t cd = converter.get();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.resize(local.size() * 3 + 4);
    char* src = const_cast<char*>(local.data());
    size_t src_left = local.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    while (src_left > 0) {
        if (iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) break;  // cannot happen: 3 bytes per input byte suffice
        // A byte that is no character becomes "?".
        *dst++ = '?';
        --dst_left;
        ++src;
        --src_left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(out.size() - dst_left);
    return out;
}

} // namespace sample
