#pragma once
// The WebSocket frames a client receives and the few it sends (RFC 6455 section 5), without
// any I/O: the receive loop in attempt.cpp reads the socket in large pieces and cuts them
// into frames with these.
#include <cstdint>
#include <string>
#include <string_view>

namespace feed::ws {

enum Opcode : uint8_t { kContinuation = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };

// Close codes the client sends when it fails the connection.
inline constexpr uint16_t kNormal = 1000;
inline constexpr uint16_t kProtocolError = 1002;
inline constexpr uint16_t kBadPayload = 1007;
inline constexpr uint16_t kTooBig = 1009;

struct FrameHeader {
  bool fin = false;
  uint8_t opcode = 0;
  uint64_t length = 0;      // of the payload
  size_t header_bytes = 0;  // before the payload
};

enum class HeaderStatus { kNeedMore, kOk, kInvalid };

// Reads the header at the start of `bytes`. A server's frame is never masked, uses no
// reserved bit (no extension was agreed), writes its length in the shortest form, and a
// control frame is whole and at most 125 bytes. On kInvalid, `why` says what is wrong.
HeaderStatus parse_frame_header(std::string_view bytes, FrameHeader& out, const char*& why);

// Whether a close frame may carry `code` (RFC 6455 7.4).
bool close_code_valid(uint16_t code);

// A client's frame: final, masked with `mask_key`, holding at most 125 bytes of payload.
std::string client_frame(Opcode opcode, std::string_view payload, uint32_t mask_key);

}  // namespace feed::ws
