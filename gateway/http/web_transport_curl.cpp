/*
 * Hands each web transfer unchanged to the shared core's perform_transfer.
 */
#include "http/web_transport.h"

namespace gw {

TransferResult perform_web_transfer(const TransferRequest& request) { return perform_transfer(request); }

} // namespace gw
