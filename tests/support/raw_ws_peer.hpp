#pragma once
// A WebSocket server on loopback written byte by byte, for what the Beast server hides: the
// client's frames as they were sent (their masking keys), and bytes written in the same piece
// as the 101 answer. One client; every call blocks until done or out of time.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace support {

// One frame from the client, its payload unmasked.
struct ClientFrame {
  uint8_t first_byte = 0;  // FIN, reserved bits and opcode
  bool masked = false;
  uint32_t key = 0;  // the masking key, its first byte sent the highest
  std::string payload;
};

class RawWsPeer {
 public:
  RawWsPeer();  // listening on 127.0.0.1, on a port of its own
  ~RawWsPeer();
  RawWsPeer(const RawWsPeer&) = delete;
  RawWsPeer& operator=(const RawWsPeer&) = delete;

  std::string url() const;  // ws://127.0.0.1:port/ws
  // Accepts the client and answers its upgrade with a valid 101; `behind` is written in the
  // same piece, right after the answer.
  bool accept(std::string_view behind = {}, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool write(std::string_view bytes);
  // The client's next frame; nothing once the connection ended or the time is up.
  std::optional<ClientFrame> read_frame(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The client ended the TCP connection (end of stream or reset), seen by a read.
  bool ended() const { return ended_; }

 private:
  bool fill(size_t n, std::chrono::steady_clock::time_point deadline);

  int listener_ = -1;
  int conn_ = -1;
  uint16_t port_ = 0;
  std::string in_;  // read from the client, not yet taken
  bool ended_ = false;
};

}  // namespace support
