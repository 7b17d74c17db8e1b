// The frame header parser and the client's frames, without I/O.
#include "feed/ws_frames.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/raw_frames.hpp"

namespace {

using feed::ws::HeaderStatus;
using support::bytes;

// Each case gives raw header bytes and the status parse_frame_header must return. For kOk it also
// gives the opcode, fin bit, payload length and header size. The cases cover lengths in 7, 16 and
// 64 bits, headers cut short, and the forms that are refused.
TEST(WsFrames, Headers) {
  struct Case {
    std::string bytes;
    HeaderStatus status;
    uint8_t opcode = 0;
    bool fin = false;
    uint64_t length = 0;
    // This is 2 bytes plus any extended length: 2 more after 0x7E and 8 more after 0x7F, which
    // gives the 4 and 10 in the table.
    size_t header_bytes = 0;
  };
  // Take {0x81, 0x7E, 0x01, 0x00}: 0x81 sets fin and opcode 1, 0x7E says a 16-bit length follows,
  // 0x0100 is 256, and the header is 4 bytes.
  const Case cases[] = {
      {bytes({0x81}), HeaderStatus::kNeedMore},
      {bytes({0x81, 0x05}), HeaderStatus::kOk, 1, true, 5, 2},
      {bytes({0x02, 0x7D}), HeaderStatus::kOk, 2, false, 125, 2},
      {bytes({0x81, 0x7E, 0x00}), HeaderStatus::kNeedMore},
      {bytes({0x81, 0x7E, 0x01, 0x00}), HeaderStatus::kOk, 1, true, 256, 4},
      {bytes({0x81, 0x7F, 0, 0, 0, 0, 0, 1, 0, 0}), HeaderStatus::kOk, 1, true, 65536, 10},
      {bytes({0x89, 0x00}), HeaderStatus::kOk, 9, true, 0, 2},
      {bytes({0x80, 0x03}), HeaderStatus::kOk, 0, true, 3, 2},
      {bytes({0xC1, 0x00}), HeaderStatus::kInvalid},                                // reserved bit
      {bytes({0x83, 0x00}), HeaderStatus::kInvalid},                                // unknown opcode
      {bytes({0x81, 0x81}), HeaderStatus::kInvalid},                                // masked
      {bytes({0x81, 0x7E, 0x00, 0x7D}), HeaderStatus::kInvalid},                    // 125 in 16 bits
      {bytes({0x81, 0x7F, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}), HeaderStatus::kInvalid},  // 65535 in 64 bits
      {bytes({0x81, 0x7F, 0x80, 0, 0, 0, 0, 0, 0, 0}), HeaderStatus::kInvalid},     // top bit
      {bytes({0x09, 0x00}), HeaderStatus::kInvalid},                                // fragmented ping
      {bytes({0x88, 0x7E, 0x00, 0x7E}), HeaderStatus::kInvalid},                    // close of 126 bytes
  };
  for (const Case& c : cases) {
    feed::ws::FrameHeader h;
    const char* why = nullptr;
    const HeaderStatus got = feed::ws::parse_frame_header(c.bytes, h, why);
    EXPECT_EQ(int(got), int(c.status)) << testing::PrintToString(c.bytes);
    // A refusal must come with its reason through `why`.
    if (got == HeaderStatus::kInvalid) {
      EXPECT_NE(why, nullptr);
    }
    // Fields are checked only when both the expected and the returned status are kOk, so a
    // kNeedMore leaves them unchecked.
    if (got != HeaderStatus::kOk || c.status != HeaderStatus::kOk) continue;
    EXPECT_EQ(h.opcode, c.opcode);
    EXPECT_EQ(h.fin, c.fin);
    EXPECT_EQ(h.length, c.length);
    EXPECT_EQ(h.header_bytes, c.header_bytes);
  }
}

// The accepted and refused codes meet at 999/1000, 2999/3000 and 4999/5000, so both sides of each
// edge are tested.
TEST(WsFrames, CloseCodesAndClientFrames) {
  for (int code : {1000, 1001, 1002, 1003, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 3000, 4999})
    EXPECT_TRUE(feed::ws::close_code_valid(uint16_t(code))) << code;
  for (int code : {0, 999, 1004, 1005, 1006, 1015, 1016, 2999, 5000})
    EXPECT_FALSE(feed::ws::close_code_valid(uint16_t(code))) << code;
  // With mask 0x01020304 the frame is 0x8A (fin plus opcode 10), then 0x85 (mask bit plus length
  // 5), then the four mask bytes, then the payload XORed with them in turn, so the fifth byte 'e'
  // is XORed with 1 again.
  const std::string frame = feed::ws::client_frame(feed::ws::kPong, "abcde", 0x01020304);
  EXPECT_EQ(frame, bytes({0x8A, 0x85, 1, 2, 3, 4, 'a' ^ 1, 'b' ^ 2, 'c' ^ 3, 'd' ^ 4, 'e' ^ 1}));
}

}  // namespace
