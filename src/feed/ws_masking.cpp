/*
 * Masks each frame the client sends with four fresh random bytes from OpenSSL, and returns nothing
 * when those bytes cannot be drawn.
 */
#include "feed/ws_masking.hpp"

#include <openssl/rand.h>

#include <cstdint>

namespace feed::ws {

std::optional<std::string> masked_client_frame(Opcode opcode, std::string_view payload) {
  unsigned char key[4];
  if (RAND_bytes(key, sizeof key) != 1) return std::nullopt;
  const uint32_t mask_key = uint32_t(key[0]) << 24 | uint32_t(key[1]) << 16 | uint32_t(key[2]) << 8 | key[3];
  return client_frame(opcode, payload, mask_key);
}

}  // namespace feed::ws
