#include "news_reply.h"

#include <cerrno>
#include <iconv.h>

namespace sample {

std::string local_to_utf8(std::string_view local) {
    local = local.substr(0, local.find('\0'));
    std::string out;
    if (local.empty()) return out;
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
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
    iconv_close(cd);
    out.resize(out.size() - dst_left);
    return out;
}

} // namespace sample
