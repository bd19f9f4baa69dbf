#pragma once
// The message log as the core sees it: whoever hosts a gateway (the main
// window, the headless runner, a test) gives its core the sink. The sink
// may be called from any thread and returns once the text is in place.
#include <functional>
#include <string>

namespace gw {

using LogSink = std::function<void(const std::string& local_text)>;

} // namespace gw
