/*
 * Runs the host's loop: bytes that are read pile up in a buffer and are cut into frames until five
 * make a call. The call runs in this process and its reply goes back as one frame. The loop ends
 * when the stream ends, a write fails or the input is broken.
 */
#include "callback/plugin_host.h"

#include "callback/plugin_caller.h"
#include "callback/plugin_frames.h"

#include <vector>

namespace gw {

int serve_plugin_calls(const std::string& plugin_path_local, const ReadSome& read, const WriteAll& write) {
    std::string buffer;
    std::string frames[kPluginCallFrames];
    std::size_t have = 0;
    std::vector<char> chunk(65536);
    for (;;) {
        bool broken = false;
        // frames and have persist across reads, so a call split over many chunks is assembled
        // piece by piece.
        while (have < kPluginCallFrames) {
            auto frame = take_frame(buffer, &broken);
            if (!frame) break;
            frames[have++] = std::move(*frame);
        }
        if (broken) return 1;
        if (have == kPluginCallFrames) {
            const std::optional<PluginCall> call = plugin_call_of(frames);
            if (!call) return 1;
            std::string reply;
            try {
                reply = call_plugin_in_process(plugin_path_local, *call);
            } catch (...) {
                reply.clear();  // a plug-in that throws gives no reply
            }
            have = 0;
            std::string out;
            append_frame(out, reply);
            if (!write(out)) return 0;
            // Goes back to the buffer before reading, so a call that is already buffered is served
            // without blocking.
            continue;
        }
        const std::size_t n = read(chunk.data(), chunk.size());
        if (n == 0) return 0;
        buffer.append(chunk.data(), n);
    }
}

} // namespace gw
