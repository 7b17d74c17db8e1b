#pragma once
// The WebSocket messages and control frames a client receives, cut out of the bytes read
// after the opening handshake, without any I/O: the receive loop in attempt.cpp reads into
// the assembler in large pieces and acts on its events, one at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "feed/received_text.hpp"
#include "feed/ws_frames.hpp"  // the close codes of failures

namespace feed::ws {

// The room made for each read when it costs no copy of a long frame, so that short frames
// come many to a read.
inline constexpr size_t kReadPiece = size_t{64} << 10;

enum class EventKind {
  kNeedMore,  // nothing more can be told before more bytes arrive
  kMessage,   // a whole message
  kPing,
  kPong,
  kClose,    // the server's close frame, valid: the last event
  kFailure,  // the server broke the protocol: the last event
};

struct Event {
  EventKind kind = EventKind::kNeedMore;
  // kMessage: the message; kPing and kPong: the payload; kClose: the reason. Valid until
  // the assembler is next used (capacity() aside).
  PaddedText payload = PaddedText::promised({});
  bool binary = false;  // kMessage: binary (not checked as UTF-8) rather than text
  uint16_t code = 0;    // kClose: the code received, 0 for none; kFailure: the close code to send
  size_t need = 0;      // kNeedMore: bytes still missing before the next event, at least 1
  std::string failure;  // kFailure: what the server did wrong, in words
};

class MessageAssembler {
 public:
  MessageAssembler();
  ~MessageAssembler();
  MessageAssembler(const MessageAssembler&) = delete;
  MessageAssembler& operator=(const MessageAssembler&) = delete;

  // Writable room for at least `need` bytes after those held (a kNeedMore event's), and
  // usually for a read piece more: read into it, then commit() what was read.
  std::span<char> room(size_t need);
  void commit(size_t n);
  // Bytes already read elsewhere, e.g. by the handshake's reader past the server's answer.
  void append(std::string_view bytes);

  // The next event of the bytes held. A close or a failure is the last event: it is then
  // given again on every call.
  Event next();
  // Lets go of the last event's bytes and gives back what a long message grew; true when
  // memory was given back. Called after each event is acted on, so that a message's buffers
  // are given back before the work that follows it; next() calls it when it was not.
  bool release();

  // Bytes reserved by the assembler's buffers.
  size_t capacity() const;

 private:
  class Buffer;
  Event fail(uint16_t code, std::string why);

  std::unique_ptr<Buffer> received_;
  std::unique_ptr<Buffer> fragments_;  // the message being assembled from its frames
  size_t pending_ = 0;                 // bytes of the last event's frame, held for its views
  bool message_given_ = false;         // the last event was a message, of message_bytes_
  size_t message_bytes_ = 0;
  bool in_message_ = false;  // a message's first frame came, its final one not yet
  bool text_ = false;        // the message being assembled is text
  bool ended_ = false;       // last_ is a close or a failure, given on every call
  Event last_;
};

}  // namespace feed::ws
