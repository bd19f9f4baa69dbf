#pragma once
// One access token for every gateway of an account. Each fetch makes the
// platform retire the previous token within minutes, so gateways that
// fetched on their own would keep spoiling each other's token. Through the
// shared store one of them fetches per period and the others take its
// token:
//
//   <appID>:access_token       "<fetch time in ms> <token>", Redis's clock
//   <appID>:access_token:lock  the fetching gateway's id while it fetches
//                              ("failed" for a moment after a fetch that
//                              brought no token)
//
// A stored token younger than the period (less a margin, so that the
// fetching gateway's own next tick finds it due) is taken as it is: written
// into 配置.ini and logged as taken from the shared store. Otherwise the
// gateway takes the lock and fetches, with the usual log lines, and stores
// the token; a gateway that finds the lock taken waits for that result
// instead of fetching. Without Redis the gateway fetches on its own.
#include "shared_store/shared_store.h"

#include <chrono>
#include <string>

namespace gw {

struct Core;

struct SharedTokenTimes {
    std::chrono::milliseconds period{600000};
    std::chrono::milliseconds margin{10000};
    std::chrono::milliseconds lock{100000};       // longer than any one fetch may take
    std::chrono::milliseconds poll{100};          // how often a waiting gateway looks
    std::chrono::milliseconds failed_hold{5000};  // waiters stop, nobody else fetches at once
    std::chrono::milliseconds keep{7000000};      // the platform's tokens last 7200 s
};

// The key of the stored token for the configured appID.
std::string shared_token_key(const Core& core);

// refresh_access_token through the store; runs where refresh_access_token
// runs. Waiting happens through run_blocking, so events keep running.
void refresh_shared_access_token(const Core& core, SharedStore& store, const std::string& wording,
                                 const SharedTokenTimes& times = {});

} // namespace gw
