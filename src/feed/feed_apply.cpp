/*
 * Applies feed messages to the shared App: decoding and the applier's prepare step run unlocked,
 * only the commit holds the mutex, then the applier tidies and the message returns to the decoder
 * for reuse.
 */
#include "feed/feed_apply.hpp"

#include <mutex>
#include <variant>

#include "state/apply.hpp"

namespace feed {

void deliver(state::SharedApp& shared, Decoder& decoder, PaddedText payload, Utf8 utf8) {
  deliver(shared, decoder, read_payload(decoder, payload, utf8));
}

void deliver(state::SharedApp& shared, Decoder& decoder, Received&& received) {
  auto* msg = std::get_if<WsMessage>(&received);
  // A read that gave no message, or a Ping, changes nothing.
  if (msg == nullptr || std::holds_alternative<Ping>(*msg)) return;
  state::MessageApplier& applier = *shared.applier;
  applier.prepare(*msg, shared.app.symbol_map);
  {
    std::lock_guard lock(shared.mutex);
    applier.commit(shared.app, *msg);
  }
  applier.tidy();
  // Recycled last, once the commit and tidy are done with it, so the next decode can reuse its row
  // list.
  decoder.recycle(std::move(*msg));
}

void set_connected(state::SharedApp& shared, bool connected) {
  std::lock_guard lock(shared.mutex);
  state::set_connected(shared.app, connected);
}

}  // namespace feed
