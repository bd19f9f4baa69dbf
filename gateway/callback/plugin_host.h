#pragma once
// The host's side of the plug-in protocol, over whatever stream the system
// gives it: reads calls, runs them through the module loaded in this
// process, writes the replies, one at a time, until the stream ends.
#include <cstddef>
#include <functional>
#include <string>

namespace gw {

// Reads at most `size` bytes into `into`; 0 at the end of the stream or on an error.
using ReadSome = std::function<std::size_t(char* into, std::size_t size)>;
// Writes every byte; false when the stream is gone.
using WriteAll = std::function<bool(const std::string& bytes)>;

// Returns the host's exit code: 0 when the gateway closed the stream, 1
// for a broken one.
int serve_plugin_calls(const std::string& plugin_path_local, const ReadSome& read, const WriteAll& write);

} // namespace gw
