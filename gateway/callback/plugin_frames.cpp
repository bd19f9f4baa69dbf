#include "callback/plugin_frames.h"

namespace gw {

void append_frame(std::string& out, std::string_view bytes) {
    const auto size = static_cast<std::uint32_t>(bytes.size());
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((size >> shift) & 0xFF));
    out.append(bytes);
}

std::string plugin_call_frames(std::string_view from_user, std::string_view to_user, std::string_view content) {
    std::string out;
    append_frame(out, from_user);
    append_frame(out, to_user);
    append_frame(out, content);
    return out;
}

std::optional<std::string> take_frame(std::string& buffer, bool* broken) {
    if (broken) *broken = false;
    if (buffer.size() < 4) return std::nullopt;
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size |= static_cast<std::uint32_t>(static_cast<unsigned char>(buffer[i])) << (8 * i);
    if (size > kMaxPluginFrame) {
        if (broken) *broken = true;
        return std::nullopt;
    }
    if (buffer.size() - 4 < size) return std::nullopt;
    std::string frame = buffer.substr(4, size);
    buffer.erase(0, 4 + static_cast<std::size_t>(size));
    return frame;
}

} // namespace gw
