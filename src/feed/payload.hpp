#pragma once
// What the program makes of one received payload: the rules by which a message, binary or
// text, and the payload of a control frame become a WsMessage or are dropped. The feed task
// applies what this gives; feedcheck reports it.
#include <variant>

#include "feed/decode.hpp"

namespace feed {

// Whether the WebSocket layer has already checked the payload as UTF-8: it does for text
// messages and close reasons, not for binary messages nor ping and pong payloads.
enum class Utf8 { kChecked, kUnchecked };

struct Dropped {
  enum class Why { kEmpty, kNotUtf8, kNotDecoded };
  Why why;
  DecodeError error;  // when kNotDecoded
};

using Received = std::variant<WsMessage, Dropped>;

// An empty payload is never a message; an unchecked one must be UTF-8; then it must decode.
Received decode_payload(Decoder& decoder, PaddedText payload, Utf8 utf8);

}  // namespace feed
