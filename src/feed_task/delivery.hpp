#pragma once
// Received payloads taken into the shared App: each is decoded first, then applied with the
// App lock held only for the commit (state/apply.hpp). The feed task's decoder and its
// workspace for applying live here, reused from message to message and used by nothing else.
#include "feed/decode.hpp"
#include "feed/payload.hpp"
#include "state/app.hpp"
#include "state/apply.hpp"

namespace feed_task {

class Delivery {
 public:
  explicit Delivery(state::SharedApp& shared) : shared_(shared) {}
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

  // Decodes `payload` by the rules of feed/payload.hpp and applies a message other than Ping.
  // A dropped payload changes nothing.
  void deliver(feed::PaddedText payload, feed::Utf8 utf8);
  // The same in two steps, for a caller that frees the payload's buffer in between: `decode`
  // keeps what the payload gives, `apply_decoded` applies it.
  void decode(feed::PaddedText payload, feed::Utf8 utf8);
  void apply_decoded();

  void set_connected(bool connected);

 private:
  void apply(feed::Received& received);

  state::SharedApp& shared_;
  feed::Decoder decoder_;                     // the program's one parser
  state::MessageApplier applier_;             // its work outside the lock, between messages
  feed::Received decoded_ = feed::Dropped{};  // a payload decoded, until it is applied
};

}  // namespace feed_task
