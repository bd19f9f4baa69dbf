#include "system/file_replace.h"

#include "system/program_paths.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace gw {

bool replace_file(std::string_view local_path, const std::string& data, std::string* reason) {
    auto target = to_native_path(local_path);
    auto temp = target;
    temp += ".tmp";
    // A fresh file each time: a leftover temp file would keep its own mode,
    // and a link planted there would be written through.
    ::unlink(temp.c_str());
    int error = 0;  // errno of the first step that failed
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno;
    } else {
        size_t written = 0;
        while (written < data.size()) {
            ssize_t n = ::write(fd, data.data() + written, data.size() - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            written += static_cast<size_t>(n);
        }
        if (!error && ::fsync(fd) != 0) error = errno;
        if (::close(fd) != 0 && !error) error = errno;
        if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
        if (error) ::unlink(temp.c_str());
    }
    if (error && reason) *reason = std::generic_category().message(error);
    return error == 0;
}

} // namespace gw
