#include "feed/ws_assembler.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "feed/received_text.hpp"
#include "feed/ws_frames.hpp"

namespace feed::ws {

// Bytes held with kDecodePadding readable bytes always after them, so that what they hold
// is handed over where it lies: the bytes received, read into in large pieces, and a
// fragmented message, assembled.
class MessageAssembler::Buffer {
 public:
  // `piece`: the room made for each read into it, when that costs no growth (none for a
  // buffer that is only appended to).
  explicit Buffer(size_t piece) : piece_(piece) {}
  std::string_view data() const { return {bytes_.get() + begin_, end_ - begin_}; }
  // Room for at least `need` more bytes after what is held, and for a read piece more when what
  // is held can be moved to the front to make it. The buffer grows only when `need` does not
  // fit: a long frame's rest is read into the room its header made, however it arrives,
  // since growing it for a read piece would copy the frame. New memory is left as it is,
  // untouched until written.
  std::span<char> room(size_t need) {
    if (begin_ > 0 && capacity_ < end_ + std::max(need, piece_) + kDecodePadding) {
      std::memmove(bytes_.get(), bytes_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    // Doubling, but not past what the longest frame needs.
    if (capacity_ < end_ + need + kDecodePadding) {
      resize(std::max(end_ + std::max(need, piece_) + kDecodePadding,
                      std::min(2 * capacity_, kLongestFrame + kDecodePadding)));
    }
    return {bytes_.get() + end_, capacity_ - end_ - kDecodePadding};
  }
  void commit(size_t n) { end_ += n; }
  void append(std::string_view bytes) {
    const std::span<char> into = room(bytes.size());  // the padding is there even for no bytes
    if (!bytes.empty()) std::memcpy(into.data(), bytes.data(), bytes.size());
    commit(bytes.size());
  }
  void consume(size_t n) {
    begin_ += n;
    if (begin_ == end_) begin_ = end_ = 0;
  }
  // Gives back memory grown past kKeptTextBytes, down to what is held and one read piece.
  // After a long message that is done whatever came with it; otherwise once no more than a
  // read piece is held, so that a long frame's rest is not copied twice.
  bool shrink(bool long_message_ended) {
    const size_t held = end_ - begin_;
    const size_t kept = held + piece_ + kDecodePadding;
    if (capacity_ <= kKeptTextBytes + kDecodePadding || kept >= capacity_) return false;
    if (!long_message_ended && held > piece_) return false;
    resize(kept);
    return true;
  }
  // Lets go of what is held; memory grown past kKeptTextBytes is given back.
  bool clear() {
    begin_ = end_ = 0;
    if (capacity_ <= kKeptTextBytes + kDecodePadding) return false;
    bytes_.reset();
    capacity_ = 0;
    return true;
  }
  size_t capacity() const { return capacity_; }

 private:
  static constexpr size_t kLongestFrame = kMaxMessageBytes + 10;  // a server frame's header: 10 bytes at most

  void resize(size_t capacity) {
    std::unique_ptr<char[]> bytes(new char[capacity]);
    if (end_ > begin_) std::memcpy(bytes.get(), bytes_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    bytes_ = std::move(bytes);
    capacity_ = capacity;
  }

  size_t piece_;
  std::unique_ptr<char[]> bytes_;
  size_t capacity_ = 0;
  size_t begin_ = 0;
  size_t end_ = 0;
};

namespace {

// A control frame's payload, where it lies in the receive buffer, padded.
Event payload_event(EventKind kind, std::string_view payload) {
  Event e;
  e.kind = kind;
  e.payload = PaddedText::promised(payload);
  return e;
}

}  // namespace

MessageAssembler::MessageAssembler()
    : received_(std::make_unique<Buffer>(kReadPiece)), fragments_(std::make_unique<Buffer>(0)) {}
MessageAssembler::~MessageAssembler() = default;

std::span<char> MessageAssembler::room(size_t need) {
  release();
  return received_->room(need);
}

void MessageAssembler::commit(size_t n) { received_->commit(n); }

void MessageAssembler::append(std::string_view bytes) {
  release();
  received_->append(bytes);
}

size_t MessageAssembler::capacity() const { return received_->capacity() + fragments_->capacity(); }

bool MessageAssembler::release() {
  if (ended_) return false;
  received_->consume(pending_);
  pending_ = 0;
  bool gave_back = message_given_ && fragments_->clear();
  gave_back |= received_->shrink(message_given_ && message_bytes_ > kKeptTextBytes);
  message_given_ = false;
  return gave_back;
}

Event MessageAssembler::fail(uint16_t code, std::string why) {
  ended_ = true;
  last_ = Event{};
  last_.kind = EventKind::kFailure;
  last_.code = code;
  last_.failure = std::move(why);
  return last_;
}

Event MessageAssembler::next() {
  if (ended_) return last_;
  release();
  for (;;) {
    const std::string_view held = received_->data();
    FrameHeader h;
    const char* why = nullptr;
    const HeaderStatus status = parse_frame_header(held, h, why);
    if (status == HeaderStatus::kInvalid)
      return fail(kProtocolError, std::string("WebSocket protocol violation: ") + why);
    if (status == HeaderStatus::kNeedMore) {
      Event e;
      e.need = (held.size() < 2 ? 2 : h.header_bytes) - held.size();
      return e;
    }
    const bool data = h.opcode < kClose;
    if (data && (h.opcode == kContinuation) != in_message_) {
      return fail(kProtocolError, in_message_ ? "WebSocket protocol violation: a message began inside another"
                                              : "WebSocket protocol violation: a continuation frame outside a message");
    }
    // Refused from the header, before its payload is read.
    if (data && h.length > kMaxMessageBytes - fragments_->data().size())
      return fail(kTooBig, "a message exceeded the " + std::to_string(kMaxMessageBytes >> 20) + " MiB limit");
    const size_t frame_bytes = h.header_bytes + size_t(h.length);
    if (held.size() < frame_bytes) {
      Event e;
      e.need = frame_bytes - held.size();
      return e;
    }
    const std::string_view payload = held.substr(h.header_bytes, size_t(h.length));
    if (h.opcode == kPing || h.opcode == kPong) {
      pending_ = frame_bytes;
      return payload_event(h.opcode == kPing ? EventKind::kPing : EventKind::kPong, payload);
    }
    if (h.opcode == kClose) {
      uint16_t code = 0;
      const std::string_view reason = payload.substr(std::min<size_t>(2, payload.size()));  // in the buffer
      if (payload.size() >= 2) code = uint16_t(uint8_t(payload[0]) << 8 | uint8_t(payload[1]));
      if (payload.size() == 1 || (payload.size() >= 2 && !close_code_valid(code)) || !valid_utf8(reason))
        return fail(kProtocolError, "WebSocket protocol violation: a close frame with a bad code or reason");
      last_ = payload_event(EventKind::kClose, reason);
      last_.code = code;
      ended_ = true;  // the close frame stays held: the reason's view stays valid
      return last_;
    }
    if (h.opcode != kContinuation) text_ = h.opcode == kText;
    std::string_view whole = payload;  // a message in one frame: where it lies
    if (!h.fin || in_message_) {
      fragments_->append(payload);
      in_message_ = !h.fin;
      received_->consume(frame_bytes);
      if (in_message_) continue;
      whole = fragments_->data();
    } else {
      pending_ = frame_bytes;
    }
    if (text_ && !valid_utf8(whole)) return fail(kBadPayload, "a text message was not valid UTF-8");
    Event e;
    e.kind = EventKind::kMessage;
    e.payload = PaddedText::promised(whole);
    e.binary = !text_;
    message_given_ = true;  // the fragments are let go by release(): the view reads them
    message_bytes_ = whole.size();
    return e;
  }
}

}  // namespace feed::ws
