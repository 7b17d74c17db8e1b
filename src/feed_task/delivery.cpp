/*
 * Decodes each payload with the task's one decoder and applies its message to the shared App. The
 * applier prepares outside the lock, commits under it and tidies after it, and then the message
 * goes back to the decoder.
 */
#include "feed_task/delivery.hpp"

#include <mutex>
#include <utility>
#include <variant>

namespace feed_task {

void Delivery::deliver(feed::PaddedText payload, feed::Utf8 utf8) {
  feed::Received received = feed::decode_payload(decoder_, payload, utf8);
  apply(received);
}

void Delivery::decode(feed::PaddedText payload, feed::Utf8 utf8) {
  decoded_ = feed::decode_payload(decoder_, payload, utf8);
}

void Delivery::apply_decoded() {
  apply(decoded_);
  // A second apply_decoded with no decode in between then finds no message and changes nothing.
  decoded_ = feed::Dropped{};
}

void Delivery::apply(feed::Received& received) {
  auto* msg = std::get_if<feed::WsMessage>(&received);
  // A dropped payload and a Ping both stop here, before the lock is taken.
  if (msg == nullptr || std::holds_alternative<feed::Ping>(*msg)) return;
  applier_.prepare(*msg, shared_.app.symbol_map);
  {
    std::lock_guard lock(shared_.mutex);
    applier_.commit(shared_.app, *msg);
  }
  applier_.tidy();
  decoder_.recycle(std::move(*msg));
}

void Delivery::set_connected(bool connected) {
  std::lock_guard lock(shared_.mutex);
  state::set_connected(shared_.app, connected);
}

}  // namespace feed_task
