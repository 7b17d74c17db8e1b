/*
 * Parses and checks the header of a frame from the server, checks close codes, and builds the
 * masked frames the client sends. parse_frame_header returns kNeedMore until the whole header has
 * arrived, so the caller can call it again with more bytes.
 */
#include "feed/ws_frames.hpp"

namespace feed::ws {

namespace {

uint64_t big_endian(std::string_view bytes, size_t at, size_t n) {
  uint64_t v = 0;
  // Reads the bytes as unsigned values, most significant first: the bytes 0x01 0x00 give 256.
  for (size_t i = 0; i < n; ++i) v = v << 8 | uint8_t(bytes[at + i]);
  return v;
}

}  // namespace

HeaderStatus parse_frame_header(std::string_view bytes, FrameHeader& out, const char*& why) {
  if (bytes.size() < 2) return HeaderStatus::kNeedMore;
  const auto b0 = uint8_t(bytes[0]);
  const auto b1 = uint8_t(bytes[1]);
  out.fin = (b0 & 0x80) != 0;
  out.opcode = b0 & 0x0F;
  if ((b0 & 0x70) != 0) {
    why = "a frame uses a reserved bit";
    return HeaderStatus::kInvalid;
  }
  switch (out.opcode) {
    case kContinuation:
    case kText:
    case kBinary:
    case kClose:
    case kPing:
    case kPong: break;
    default: why = "a frame has an unknown opcode"; return HeaderStatus::kInvalid;
  }
  if ((b1 & 0x80) != 0) {
    why = "the server masked a frame";
    return HeaderStatus::kInvalid;
  }
  const uint8_t len7 = b1 & 0x7F;
  // A 7-bit length of 126 means a 16-bit length follows, and 127 means a 64-bit length follows,
  // giving headers of 4 or 10 bytes.
  out.header_bytes = len7 == 126 ? 4 : len7 == 127 ? 10 : 2;
  if (bytes.size() < out.header_bytes) return HeaderStatus::kNeedMore;
  out.length = len7 < 126 ? len7 : big_endian(bytes, 2, out.header_bytes - 2);
  // For example, a length of 100 written in the 16-bit form is refused, and so is any length up to
  // 0xFFFF written in the 64-bit form.
  if ((len7 == 126 && out.length < 126) || (len7 == 127 && out.length <= 0xFFFF)) {
    why = "a frame length is not in its shortest form";
    return HeaderStatus::kInvalid;
  }
  if (out.length >> 63) {
    why = "a frame length has its top bit set";
    return HeaderStatus::kInvalid;
  }
  if (out.opcode >= kClose && (!out.fin || out.length > 125)) {
    why = out.fin ? "a control frame is longer than 125 bytes" : "a control frame is fragmented";
    return HeaderStatus::kInvalid;
  }
  return HeaderStatus::kOk;
}

bool close_code_valid(uint16_t code) {
  if (code < 1000 || code >= 5000) return false;
  if (code == 1004 || code == 1005 || code == 1006 || code == 1015) return false;
  // Codes 1016 to 2999 are refused, and codes 3000 to 4999 pass.
  return code < 1016 || code >= 3000;
}

std::string client_frame(Opcode opcode, std::string_view payload, uint32_t mask_key) {
  std::string out;
  out.reserve(6 + payload.size());
  out.push_back(char(0x80 | opcode));
  // 0x80 marks the frame as masked; the payload's length goes in the low 7 bits, with no extended
  // length field.
  out.push_back(char(0x80 | (payload.size() & 0x7F)));
  const uint8_t key[4] = {uint8_t(mask_key >> 24), uint8_t(mask_key >> 16), uint8_t(mask_key >> 8), uint8_t(mask_key)};
  out.append(reinterpret_cast<const char*>(key), 4);
  // Each payload byte at index i is XORed with key byte i mod 4, taking the key's high byte first.
  for (size_t i = 0; i < payload.size(); ++i) out.push_back(char(uint8_t(payload[i]) ^ key[i % 4]));
  return out;
}

}  // namespace feed::ws
