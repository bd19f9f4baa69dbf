/*
 * Turns a plug-in call into length-prefixed frames for the host's pipe and back again.
 * plugin_call_frames writes the five frames through append_frame. The host cuts them off its read
 * buffer with take_frame, and plugin_call_of rebuilds the call from the five strings.
 */
#include "callback/plugin_frames.h"

namespace gw {

void append_frame(std::string& out, std::string_view bytes) {
    const auto size = static_cast<std::uint32_t>(bytes.size());
    // The least significant byte comes first, so a size of 258 is written as 02 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((size >> shift) & 0xFF));
    out.append(bytes);
}

std::string plugin_call_frames(const PluginCall& call) {
    std::string out;
    append_frame(out, std::string(1, static_cast<char>(call.kind)));
    append_frame(out, call.from_user);
    append_frame(out, call.to_user);
    append_frame(out, call.content);
    append_frame(out, call.message_xml);
    return out;
}

std::optional<PluginCall> plugin_call_of(const std::string (&frames)[kPluginCallFrames]) {
    PluginCall call;
    if (frames[0] == "T") call.kind = PluginCallKind::text;
    else if (frames[0] == "M") call.kind = PluginCallKind::message;
    else return std::nullopt;
    call.from_user = frames[1];
    call.to_user = frames[2];
    call.content = frames[3];
    call.message_xml = frames[4];
    return call;
}

std::optional<std::string> take_frame(std::string& buffer, bool* broken) {
    if (broken) *broken = false;
    if (buffer.size() < 4) return std::nullopt;
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size |= static_cast<std::uint32_t>(static_cast<unsigned char>(buffer[i])) << (8 * i);
    // This is checked before waiting for the body, so a corrupt length is reported at once instead
    // of buffering toward it.
    if (size > kMaxPluginFrame) {
        if (broken) *broken = true;
        return std::nullopt;
    }
    // The subtraction keeps 4 + size from overflowing, and the buffer stays untouched until the
    // whole frame is there.
    if (buffer.size() - 4 < size) return std::nullopt;
    std::string frame = buffer.substr(4, size);
    buffer.erase(0, 4 + static_cast<std::size_t>(size));
    return frame;
}

} // namespace gw
