#pragma once
// Server frames written byte by byte, unmasked, for tests that send frames of any kind,
// valid or not.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace support {

// Bytes written as numbers, for headers and broken sequences.
inline std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// An unmasked server frame: `first_byte` (FIN, reserved bits and opcode), then `payload`,
// its length in the shortest form.
inline std::string raw_frame(uint8_t first_byte, std::string_view payload) {
  std::string frame;
  frame.push_back(static_cast<char>(first_byte));
  const uint64_t n = payload.size();
  const int length_bytes = n < 126 ? 0 : n <= 0xFFFF ? 2 : 8;
  frame.push_back(static_cast<char>(length_bytes == 0 ? n : length_bytes == 2 ? 126 : 127));
  for (int i = length_bytes - 1; i >= 0; --i) frame.push_back(static_cast<char>(n >> (8 * i)));
  frame.append(payload);
  return frame;
}

// An unmasked, final server text frame whose payload is `payload`, unchecked.
inline std::string raw_text_frame(std::string_view payload) { return raw_frame(0x81, payload); }

}  // namespace support
