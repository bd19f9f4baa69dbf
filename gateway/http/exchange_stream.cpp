/*
 * Holds a byte buffer and one position that reads and writes share. Writes overwrite from the
 * position and grow the buffer; reads consume from it. A writer fills its records and calls
 * seek_start; the reader then reads them back in the same order and kinds. A failed read moves the
 * position to the end, so every later read gives an empty value.
 */
#include "http/exchange_stream.h"

#include "system/local_text.h"

#include <cstdint>

namespace gw {

void ExchangeStream::clear() {
    buffer_.clear();
    position_ = 0;
}

void ExchangeStream::write(std::string_view bytes) {
    // Writing at the position overwrites what stands there and grows the
    // buffer past its end.
    if (position_ + bytes.size() > buffer_.size()) buffer_.resize(position_ + bytes.size());
    buffer_.replace(position_, bytes.size(), bytes);
    position_ += bytes.size();
}

void ExchangeStream::write_text(std::string_view text) {
    write(until_nul(text));
    write(std::string_view("\0", 1));
}

bool ExchangeStream::write_bytes(std::string_view bytes) {
    if (bytes.size() > UINT32_MAX) return false;
    const auto length = static_cast<uint32_t>(bytes.size());
    // Little-endian prefix: a length of 300 is written as 0x2C, 0x01, 0x00, 0x00.
    const char prefix[4] = {static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
                            static_cast<char>((length >> 16) & 0xFF), static_cast<char>((length >> 24) & 0xFF)};
    write(std::string_view(prefix, 4));
    write(bytes);
    return true;
}

std::string ExchangeStream::read_text() {
    const size_t nul = buffer_.find('\0', position_);
    if (position_ >= buffer_.size() || nul == std::string::npos) {
        position_ = buffer_.size();
        return {};
    }
    std::string text = buffer_.substr(position_, nul - position_);
    position_ = nul + 1;
    return text;
}

std::string ExchangeStream::read_bytes() {
    // The size is checked first, so buffer_.size() - 4 cannot wrap below zero.
    if (buffer_.size() < 4 || position_ > buffer_.size() - 4) {
        position_ = buffer_.size();
        return {};
    }
    uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(buffer_[position_ + i]);
    // The length is compared with the bytes after the prefix, so a truncated record fails instead
    // of reading past the end.
    if (length > buffer_.size() - position_ - 4) {
        position_ = buffer_.size();
        return {};
    }
    std::string bytes = buffer_.substr(position_ + 4, length);
    position_ += 4 + length;
    return bytes;
}

} // namespace gw
