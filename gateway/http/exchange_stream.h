#pragma once
// The in-memory stream a web request's runner and worker exchange their
// records through: a growable byte buffer with one read-write position.
// A text is stored as its bytes and one NUL; a byte string as a 32-bit
// little-endian length and its bytes. A value that cannot be read because
// the stream ends before it reads as empty.
#include <cstddef>
#include <string>
#include <string_view>

namespace gw {

class ExchangeStream {
public:
    void seek_start() { position_ = 0; }
    // Deletes the whole content; the position goes to the start.
    void clear();

    // The text up to its first NUL, then a NUL.
    void write_text(std::string_view text);
    // False, and nothing written, for more than 2^32 - 1 bytes.
    bool write_bytes(std::string_view bytes);

    std::string read_text();
    std::string read_bytes();

    const std::string& contents() const { return buffer_; }
    size_t position() const { return position_; }

private:
    void write(std::string_view bytes);

    std::string buffer_;
    size_t position_ = 0;
};

} // namespace gw
