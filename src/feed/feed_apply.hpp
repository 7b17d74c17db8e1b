#pragma once
// Applying received feed payloads to the shared App: decode first, then one short critical
// section per message.
#include "feed/payload.hpp"
#include "state/app.hpp"

namespace feed {

// Reads `payload` by the rules of feed/payload.hpp; a message other than Ping is applied
// (state/apply.hpp) with the lock held only for the commit. A dropped payload changes nothing.
void deliver(state::SharedApp& shared, Decoder& decoder, PaddedText payload, Utf8 utf8);
// The same in two steps, for a caller that frees the payload's buffer in between.
void deliver(state::SharedApp& shared, Decoder& decoder, Received&& received);

void set_connected(state::SharedApp& shared, bool connected);

}  // namespace feed
