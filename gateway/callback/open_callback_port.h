#pragma once
// The callback port of a gateway, opened with every request it receives
// going to the callback handler of that gateway's core.
#include "server/callback_port.h"

#include <memory>

namespace gw {

struct Core;

// Listens on every address at `port` (0: any free port); null, with the
// reason in `error`, when the port cannot be had.
std::unique_ptr<CallbackPort> open_callback_port(std::shared_ptr<const Core> core, int port,
                                                 ListenError* error = nullptr);

} // namespace gw
