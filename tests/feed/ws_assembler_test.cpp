// The message assembler alone: each table of bytes is given whole, byte by byte and cut at
// random, and must give the same events every way.
#include "feed/ws_assembler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/raw_frames.hpp"

namespace feed::ws {

// An event as the tests compare it, its payload copied.
struct Seen {
  EventKind kind = EventKind::kNeedMore;
  std::string payload;
  bool binary = false;
  uint16_t code = 0;
  size_t need = 0;
  std::string failure;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
  static constexpr const char* kKinds[] = {"need", "message", "ping", "pong", "close", "failure"};
  *os << kKinds[int(s.kind)] << "(";
  if (s.kind == EventKind::kNeedMore) *os << s.need;
  if (s.kind == EventKind::kMessage) *os << (s.binary ? "binary " : "text ");
  if (s.kind == EventKind::kClose || s.kind == EventKind::kFailure) *os << s.code << " ";
  *os << s.payload.size() << " bytes \"" << s.payload.substr(0, 40) << "\"" << s.failure << ")";
}

}  // namespace feed::ws

namespace {

using namespace feed::ws;
using support::bytes;
using support::raw_frame;
using Cuts = std::vector<size_t>;  // the lengths of the pieces the bytes are given in

Seen event(EventKind kind, std::string payload = {}) {
  Seen s;
  s.kind = kind;
  s.payload = std::move(payload);
  return s;
}
Seen text(std::string p) { return event(EventKind::kMessage, std::move(p)); }
Seen binary(std::string p) {
  Seen s = event(EventKind::kMessage, std::move(p));
  s.binary = true;
  return s;
}
Seen ping(std::string p) { return event(EventKind::kPing, std::move(p)); }
Seen pong(std::string p) { return event(EventKind::kPong, std::move(p)); }
Seen closed(uint16_t code, std::string reason) {
  Seen s = event(EventKind::kClose, std::move(reason));
  s.code = code;
  return s;
}
Seen failed(uint16_t code, std::string why) {
  Seen s = event(EventKind::kFailure);
  s.code = code;
  s.failure = std::move(why);
  return s;
}
Seen need(size_t n) {
  Seen s = event(EventKind::kNeedMore);
  s.need = n;
  return s;
}
Seen protocol_error(const std::string& why) { return failed(kProtocolError, "WebSocket protocol violation: " + why); }

// A frame header with its length in 64 bits, and no payload.
std::string long_header(uint8_t first_byte, uint64_t length) {
  std::string h{char(first_byte), char(127)};
  for (int i = 7; i >= 0; --i) h.push_back(char(length >> (8 * i)));
  return h;
}

Seen seen_of(const Event& e) {
  Seen s = event(e.kind, std::string(e.payload.text()));
  s.binary = e.binary;
  s.code = e.code;
  s.need = e.need;
  s.failure = e.failure;
  return s;
}

// Gives `stream` to an assembler in pieces of the lengths `cuts`, through room() and commit()
// and through append() by turns, and returns its events up to the last: a close, a failure,
// or the need for more once the whole stream is given. A need for more is checked to be
// exact: a piece shorter than the need leaves the rest of it needed.
std::vector<Seen> assemble(std::string_view stream, const Cuts& cuts) {
  MessageAssembler a;
  std::vector<Seen> seen;
  size_t at = 0;
  size_t pieces = 0;
  size_t still_needed = 0;  // after a piece shorter than the need
  for (;;) {
    const Event e = a.next();
    if (still_needed > 0) {
      EXPECT_EQ(seen_of(e), need(still_needed)) << "after piece " << pieces;
      still_needed = 0;
    }
    if (e.kind == EventKind::kNeedMore) {
      EXPECT_GE(e.need, 1u);
      if (at == stream.size()) {
        seen.push_back(seen_of(e));
        return seen;
      }
      const size_t n = std::min(cuts.at(pieces), stream.size() - at);
      if (pieces % 2 == 0) {
        const std::span<char> room = a.room(n);
        EXPECT_GE(room.size(), n);
        std::memcpy(room.data(), stream.data() + at, n);
        a.commit(n);
      } else {
        a.append(stream.substr(at, n));
      }
      if (n < e.need) still_needed = e.need - n;
      at += n;
      ++pieces;
      continue;
    }
    if (e.kind != EventKind::kFailure) {  // the padding is readable (the sanitizers tell if not)
      const char* end = e.payload.text().data() + e.payload.size();
      volatile char sum = 0;
      for (size_t i = 0; i < feed::kDecodePadding; ++i) sum = char(sum + end[i]);
    }
    seen.push_back(seen_of(e));
    if (e.kind == EventKind::kClose || e.kind == EventKind::kFailure) {
      EXPECT_EQ(seen_of(a.next()), seen.back()) << "the last event is given again";
      return seen;
    }
    a.release();
  }
}

Cuts whole(size_t n) { return {n}; }
Cuts byte_by_byte(size_t n) { return Cuts(std::max<size_t>(n, 1), 1); }
// Pieces of 1 byte to 64 KiB, short ones more often.
Cuts random_cuts(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  Cuts cuts;
  for (size_t left = n; left > 0;) {
    // Two draws in this order: within one expression their order would be unspecified.
    const uint32_t value = random();
    const uint32_t shift = random() % 17;
    const size_t piece = std::min<size_t>(left, 1 + value % (size_t{1} << shift));
    cuts.push_back(piece);
    left -= piece;
  }
  return cuts;
}

struct FrameCase {
  const char* name;
  std::string stream;
  std::vector<Seen> expected;
};

const std::string k125(125, 'b');
const std::string k256(256, 'c');
const std::string k65536(65536, 'd');
const std::string kBadCloseFrame = "a close frame with a bad code or reason";

const std::vector<FrameCase> kHeaders = {
    {"text in one frame", raw_frame(0x81, "hello"), {text("hello"), need(2)}},
    {"125 bytes of binary, then an empty final continuation",
     raw_frame(0x02, k125) + raw_frame(0x80, ""),
     {binary(k125), need(2)}},
    {"length in 16 bits", raw_frame(0x81, k256), {text(k256), need(2)}},
    {"length in 64 bits", raw_frame(0x81, k65536), {text(k65536), need(2)}},
    {"empty ping and empty text", raw_frame(0x89, "") + raw_frame(0x81, ""), {ping(""), text(""), need(2)}},
    {"header cut short", bytes({0x81, 0x7F, 0, 0}), {need(6)}},
    {"payload cut short", bytes({0x82, 0x7E, 0x01, 0x00, 'a'}), {need(255)}},
    {"reserved bit", bytes({0xC1, 0x00}), {protocol_error("a frame uses a reserved bit")}},
    {"unknown opcode", bytes({0x83, 0x00}), {protocol_error("a frame has an unknown opcode")}},
    {"masked", bytes({0x81, 0x82, 1, 2, 3, 4, '{' ^ 1, '}' ^ 2}), {protocol_error("the server masked a frame")}},
    {"125 in 16 bits", bytes({0x81, 0x7E, 0x00, 0x7D}), {protocol_error("a frame length is not in its shortest form")}},
    {"65535 in 64 bits", long_header(0x81, 0xFFFF), {protocol_error("a frame length is not in its shortest form")}},
    {"length with its top bit",
     long_header(0x81, uint64_t{1} << 63),
     {protocol_error("a frame length has its top bit set")}},
    {"fragmented ping", bytes({0x09, 0x00}), {protocol_error("a control frame is fragmented")}},
    {"close of 126 bytes",
     bytes({0x88, 0x7E, 0x00, 0x7E}),
     {protocol_error("a control frame is longer than 125 bytes")}},
};

const std::vector<FrameCase> kFragments = {
    {"control frames between fragments",
     raw_frame(0x01, "ab") + raw_frame(0x89, "p") + raw_frame(0x00, "") + raw_frame(0x8A, "q") + raw_frame(0x00, "c") +
         raw_frame(0x80, "d"),
     {ping("p"), pong("q"), text("abcd"), need(2)}},
    {"UTF-8 split across fragments",
     raw_frame(0x01, "\xE2\x82") + raw_frame(0x80, "\xAC"),
     {text("\xE2\x82\xAC"), need(2)}},
    {"a message of empty fragments",
     raw_frame(0x01, "") + raw_frame(0x00, "") + raw_frame(0x80, ""),
     {text(""), need(2)}},
    {"binary fragments are not checked",
     raw_frame(0x02, "\xFF") + raw_frame(0x80, "\xFE"),
     {binary("\xFF\xFE"), need(2)}},
    {"long fragments",
     raw_frame(0x01, k65536) + raw_frame(0x89, "x") + raw_frame(0x80, k256),
     {ping("x"), text(k65536 + k256), need(2)}},
    {"messages in the same bytes as the next frames",
     raw_frame(0x81, "one") + raw_frame(0x01, "t") + raw_frame(0x80, "wo") + raw_frame(0x82, "3") +
         raw_frame(0x8A, "") + bytes({0x81, 0x03, 'f'}),
     {text("one"), text("two"), binary("3"), pong(""), need(2)}},
};

const std::vector<FrameCase> kFailures = {
    {"continuation outside a message",
     raw_frame(0x80, "{}"),
     {protocol_error("a continuation frame outside a message")}},
    {"a message inside another",
     raw_frame(0x01, "{") + raw_frame(0x82, "}"),
     {protocol_error("a message began inside another")}},
    {"text not UTF-8", raw_frame(0x81, "\xC3\x28"), {failed(kBadPayload, "a text message was not valid UTF-8")}},
    {"text not UTF-8 once whole",
     raw_frame(0x01, "\xC3") + raw_frame(0x80, "\x28"),
     {failed(kBadPayload, "a text message was not valid UTF-8")}},
    {"text not UTF-8 after a message",
     raw_frame(0x81, "ok") + raw_frame(0x81, "\xFF"),
     {text("ok"), failed(kBadPayload, "a text message was not valid UTF-8")}},
    {"a message over the limit, refused from its header",
     long_header(0x82, feed::kMaxMessageBytes + 1),
     {failed(kTooBig, "a message exceeded the 64 MiB limit")}},
    {"fragments over the limit, refused from the header",
     raw_frame(0x01, "a") + long_header(0x80, feed::kMaxMessageBytes),
     {failed(kTooBig, "a message exceeded the 64 MiB limit")}},
    {"fragments up to the limit wait for the payload",
     raw_frame(0x01, "a") + long_header(0x80, feed::kMaxMessageBytes - 1),
     {need(feed::kMaxMessageBytes - 1)}},
};

const std::vector<FrameCase> kCloses = {
    {"close with a code and a reason",
     raw_frame(0x88,
               "\x03\xE8"
               "bye"),
     {closed(1000, "bye")}},
    {"close without a code", raw_frame(0x88, ""), {closed(0, "")}},
    {"close inside a message ends it all",
     raw_frame(0x01, "a") + raw_frame(0x88, "\x0F\xA0") + raw_frame(0x81, "x"),
     {closed(4000, "")}},
    {"close of one byte", bytes({0x88, 0x01, 0x03}), {protocol_error(kBadCloseFrame)}},
    {"close code not allowed", raw_frame(0x88, "\x03\xED"), {protocol_error(kBadCloseFrame)}},
    {"close reason not UTF-8", raw_frame(0x88, "\x03\xE8\xC3\x28"), {protocol_error(kBadCloseFrame)}},
};

const std::vector<const std::vector<FrameCase>*> kTables = {&kHeaders, &kFragments, &kFailures, &kCloses};

// Every table given whole, byte by byte and cut at random (50 ways).
TEST(MessageAssembler, TablesGivenInPieces) {
  std::vector<std::pair<std::string, std::function<Cuts(size_t)>>> ways = {{"whole", whole},
                                                                           {"byte by byte", byte_by_byte}};
  for (uint32_t seed = 1; seed <= 50; ++seed)
    ways.emplace_back("cut at random, seed " + std::to_string(seed), [seed](size_t n) { return random_cuts(n, seed); });
  for (const auto& [way, cuts] : ways)
    for (const auto* table : kTables)
      for (const FrameCase& c : *table) {
        SCOPED_TRACE(c.name + (", " + way));
        EXPECT_EQ(assemble(c.stream, cuts(c.stream.size())), c.expected);
      }
}

// After a message over kKeptTextBytes, whatever came with it, the buffers come down to what
// they hold and a read piece; a shorter message's are kept for the next. What came with the
// message stays whole.
TEST(MessageAssembler, LongMessagesGiveTheirBuffersBack) {
  constexpr size_t kMiB = size_t{1} << 20;
  struct LongCase {
    const char* name;
    Cuts frames;  // the message's frame lengths
    bool given_back;
  };
  const LongCase cases[] = {
      {"8 MiB in one frame", {8 * kMiB}, true},
      {"8 MiB in two frames", {8 * kMiB - 10, 10}, true},
      {"3 MiB in one frame", {3 * kMiB}, false},
  };
  const std::string next_message(600 << 10, 'n');
  const std::string next = raw_frame(0x82, next_message);
  const size_t arrived = 300 << 10;  // of the next frame, with the long message
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream;
    size_t length = 0;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const bool first = i == 0;
      const bool last = i + 1 == c.frames.size();
      stream += raw_frame(uint8_t((last ? 0x80 : 0) | (first ? 0x02 : 0x00)), std::string(c.frames[i], 'm'));
      length += c.frames[i];
    }
    MessageAssembler a;
    a.append(stream + next.substr(0, arrived));
    Event e = a.next();
    ASSERT_EQ(e.kind, EventKind::kMessage);
    EXPECT_EQ(e.payload.size(), length);
    EXPECT_EQ(a.release(), c.given_back);
    if (c.given_back) {
      EXPECT_LE(a.capacity(), kMiB);
    } else {
      EXPECT_GE(a.capacity(), length);
    }
    EXPECT_EQ(seen_of(a.next()), need(next.size() - arrived));
    a.append(next.substr(arrived));
    e = a.next();
    ASSERT_EQ(e.kind, EventKind::kMessage);
    EXPECT_TRUE(e.payload.text() == next_message);
  }
}

// Read as the receive loop reads, into the room asked for by each need: short frames come a
// read piece at a time, and a long frame's rest fills the room its header made, however it
// arrives: the buffer is never grown for a read piece at its end (which would copy the frame).
TEST(MessageAssembler, ALongFrameIsReadIntoTheRoomItsHeaderMade) {
  constexpr size_t kMiB = size_t{1} << 20;
  EXPECT_GE(MessageAssembler().room(2).size(), kReadPiece);
  const std::string frame = raw_frame(0x82, std::string(8 * kMiB, 'x'));
  for (const size_t most_read : {size_t{1000}, size_t{48} << 10, kMiB + 1, SIZE_MAX}) {
    SCOPED_TRACE(most_read);
    MessageAssembler a;
    size_t at = 0;
    Event e = a.next();
    while (e.kind == EventKind::kNeedMore) {
      // Each turn reads at least a byte, or the test fails: it never spins.
      ASSERT_LT(at, frame.size()) << "more needed after the whole frame";
      ASSERT_GE(e.need, 1u);
      const std::span<char> room = a.room(e.need);
      ASSERT_GE(room.size(), e.need) << "less room than the need";
      const size_t n = std::min({room.size(), frame.size() - at, most_read});
      std::memcpy(room.data(), frame.data() + at, n);
      a.commit(n);
      at += n;
      e = a.next();
    }
    ASSERT_EQ(e.kind, EventKind::kMessage);
    EXPECT_EQ(e.payload.size(), 8 * kMiB);
    EXPECT_LE(a.capacity(), frame.size() + kReadPiece + feed::kDecodePadding);
  }
}

// A fragmented message's buffer grows by doubling, but never past the longest message: 33
// and then 31 MiB would otherwise reserve 66.
TEST(MessageAssembler, FragmentsGrowNoFurtherThanTheLongestMessage) {
  constexpr size_t kMiB = size_t{1} << 20;
  const std::string second = raw_frame(0x80, std::string(31 * kMiB, 'b'));
  MessageAssembler a;
  a.append(raw_frame(0x02, std::string(33 * kMiB, 'a')));
  EXPECT_EQ(a.next().kind, EventKind::kNeedMore);
  a.append(second);  // the receive buffer, given back after the first, now holds this frame
  const Event e = a.next();
  ASSERT_EQ(e.kind, EventKind::kMessage);
  EXPECT_EQ(e.payload.size(), feed::kMaxMessageBytes);
  // The receive buffer's, then the message's with its padding (and a frame header's bytes at most).
  EXPECT_LE(a.capacity(), second.size() + feed::kDecodePadding + feed::kMaxMessageBytes + feed::kDecodePadding + 10);
}

}  // namespace
