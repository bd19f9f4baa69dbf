#include "system/file_replace.h"

#include "system/program_paths.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace gw {

bool replace_file(std::string_view local_path, const std::string& data) {
    auto target = to_native_path(local_path);
    auto temp = target;
    temp += ".tmp";
    // A fresh file each time: a leftover temp file would keep its own mode,
    // and a link planted there would be written through.
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t written = 0;
    bool ok = true;
    while (written < data.size()) {
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        written += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

} // namespace gw
