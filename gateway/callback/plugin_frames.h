#pragma once
// The plug-in host's protocol over its pipe: frames of a 4-byte length
// (little-endian) and that many bytes. The gateway sends a call as five
// frames (its kind, sender, account, message text, whole message XML); the
// host answers with one frame, the reply (empty when the plug-in gave
// none). One call at a time.
#include "callback/plugin_caller.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gw {

// No text of a call or a reply comes near this; more is a broken stream.
inline constexpr std::uint32_t kMaxPluginFrame = 64u * 1024 * 1024;

void append_frame(std::string& out, std::string_view bytes);

inline constexpr std::size_t kPluginCallFrames = 5;

// The frames of one call; its name and key stay with the gateway.
std::string plugin_call_frames(const PluginCall& call);

// The call the frames carried; nothing for a kind that is none of ours.
std::optional<PluginCall> plugin_call_of(const std::string (&frames)[kPluginCallFrames]);

// Takes the first whole frame off the front of `buffer`. Nothing while it
// is incomplete; `broken` is set for a length beyond kMaxPluginFrame.
std::optional<std::string> take_frame(std::string& buffer, bool* broken);

} // namespace gw
