#pragma once
// The masking key of each frame the client sends (RFC 6455 5.3): fresh for every frame and
// unpredictable, drawn from OpenSSL's generator, so that no server can tell the next key
// from the keys it has seen.
#include <optional>
#include <string>
#include <string_view>

#include "feed/ws_frames.hpp"

namespace feed::ws {

// What the connection's failure says when no key could be drawn.
inline constexpr const char* kNoMaskingKey =
    "no unpredictable masking key could be drawn (OpenSSL's random generator failed)";

// A client frame (see client_frame) masked with a fresh key; nothing when the generator
// fails, and then the frame must not be sent at all.
std::optional<std::string> masked_client_frame(Opcode opcode, std::string_view payload);

}  // namespace feed::ws
