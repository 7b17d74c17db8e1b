/*
 * Encodes and decodes padded base64 with the '+' and '/' alphabet; decoding returns nullopt on a
 * length not divisible by four, an unknown character, or nonzero leftover bits.
 */
#include "recording/base64.hpp"

#include <array>
#include <cstdint>

namespace recording {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Reverse lookup from byte to six-bit value; -1 marks bytes outside the alphabet, which the
// decoder rejects.
constexpr std::array<int8_t, 256> kValues = [] {
  std::array<int8_t, 256> v{};
  v.fill(-1);
  for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = int8_t(i);
  return v;
}();

}  // namespace

void append_base64(std::string& out, std::string_view bytes) {
  const size_t start = out.size();
  // Every started group of three bytes becomes four characters, e.g. 4 bytes gives (4+2)/3*4 = 8.
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* o = out.data() + start;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    *o++ = kAlphabet[n >> 18];
    *o++ = kAlphabet[(n >> 12) & 63];
    *o++ = kAlphabet[(n >> 6) & 63];
    *o++ = kAlphabet[n & 63];
  }
  // One leftover byte yields two characters and '==', two leftover bytes yield three characters
  // and '='.
  if (const size_t rest = bytes.size() - i; rest > 0) {
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    *o++ = kAlphabet[n >> 18];
    *o++ = kAlphabet[(n >> 12) & 63];
    *o++ = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    *o++ = '=';
  }
}

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t pad = 0;
  // Only trailing '=' count as padding; an '=' anywhere else maps to -1 and fails the decode.
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    uint32_t n = 0;
    for (size_t k = 0; k < 4; ++k) {
      // Padding positions contribute zero bits so the 24-bit group still shifts into place.
      const bool padding = last && k >= 4 - pad;
      const int v = padding ? 0 : kValues[static_cast<unsigned char>(text[i + k])];
      if (v < 0) return std::nullopt;
      n = n << 6 | uint32_t(v);
    }
    out.push_back(char(n >> 16));
    // With two padding characters the group keeps one byte, with one it keeps two.
    if (!(last && pad == 2)) out.push_back(char(n >> 8));
    if (!(last && pad >= 1)) out.push_back(char(n));
    // The bits the padding leaves out must be zero, so that each text has one meaning.
    if (last && ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0))) return std::nullopt;
  }
  return out;
}

}  // namespace recording
