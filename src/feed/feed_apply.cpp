#include "feed/feed_apply.hpp"

#include <simdjson.h>

#include <mutex>
#include <utility>
#include <variant>

#include "feed/decode.hpp"
#include "state/apply.hpp"

namespace feed {
namespace {

void apply_decoded(state::SharedApp& shared, DecodeResult&& result) {
  auto* msg = std::get_if<WsMessage>(&result);
  if (msg == nullptr || std::holds_alternative<Ping>(*msg)) return;
  state::MessageApplier& applier = *shared.applier;
  applier.prepare(*msg, shared.app.symbol_map);
  {
    std::lock_guard lock(shared.mutex);
    applier.commit(shared.app, *msg);
  }
  applier.tidy();
}

}  // namespace

void deliver_text(state::SharedApp& shared, std::string_view text) {
  if (text.empty()) return;  // never a message
  apply_decoded(shared, decode_message(text));
}

void deliver_padded_text(state::SharedApp& shared, std::string_view text) {
  if (text.empty()) return;
  apply_decoded(shared, decode_message_padded(text));
}

void deliver_unchecked(state::SharedApp& shared, std::string_view payload, bool padded) {
  if (payload.empty() || !simdjson::validate_utf8(payload.data(), payload.size())) return;
  if (padded)
    deliver_padded_text(shared, payload);
  else
    deliver_text(shared, payload);
}

void set_connected(state::SharedApp& shared, bool connected) {
  std::lock_guard lock(shared.mutex);
  state::set_connected(shared.app, connected);
}

}  // namespace feed
