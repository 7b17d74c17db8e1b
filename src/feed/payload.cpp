/*
 * Turns one received payload into a WsMessage, or into a Dropped with its reason. It checks in
 * order that the payload is not empty, that unchecked text is UTF-8, and that it decodes.
 */
#include "feed/payload.hpp"

#include <utility>

#include "feed/received_text.hpp"

namespace feed {

Received decode_payload(Decoder& decoder, PaddedText payload, Utf8 utf8) {
  if (payload.empty()) return Dropped{Dropped::Why::kEmpty, {}};
  const std::string_view text = payload.text();
  if (utf8 == Utf8::kUnchecked && !valid_utf8(text)) return Dropped{Dropped::Why::kNotUtf8, {}};
  DecodeResult decoded = decoder.decode(payload);
  if (auto* error = std::get_if<DecodeError>(&decoded)) return Dropped{Dropped::Why::kNotDecoded, std::move(*error)};
  return std::get<WsMessage>(std::move(decoded));
}

}  // namespace feed
